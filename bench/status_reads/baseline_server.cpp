// The status-read baseline: a minimal stand-alone text server with none of
// the controller's code, the shape of an open motion controller's status
// query. One thread per client reads lines and answers each with a reply of
// about 100 bytes held in memory (the joint positions of a resting arm).
//   status_reads_baseline <port>
// Runs until killed.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr char kReply[] =
    "JOINT_POS 0.000000 -90.000000 -50.000000 0.000000 0.000000 0.000000 x 231.504 y -151.929 ok\n";
static_assert(sizeof kReply > 90 && sizeof kReply < 110);

void serve(int fd) {
  std::string pending;
  char buffer[512];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      pending.erase(0, end + 1);
      if (send(fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kReply - 1)) {
        close(fd);
        return;
      }
    }
    // A client that never ends a line is dropped.
    if (pending.size() > 4096) break;
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: status_reads_baseline <port>\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0) {
    std::perror("status_reads_baseline");
    return 1;
  }
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(serve, fd).detach();
  }
}
