// Answers of a vision PC to the pose server on port 8888: the server, on a
// free port of its own, sends the PC the index command of each request
// addressed to it; the PC answers with the input's bytes, one "&"-ended piece
// per command, and closes; each answer the server hands back is parsed as
// the vision route parses it. Input: [index byte][answer bytes].
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "svr/quillon/subProcess/data/routes/vision/auto_calibration.h"

namespace {

AutoCalibration* gServer = nullptr;
constexpr int kMaxAnswers = 16;

// A PC's connection from 127.0.0.1. The fuzzer's time-out alarm can cut a
// blocking call of this thread short (EINTR): every call here goes on after it.
int connectPc(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) return fd;
  if (errno != EINTR) std::abort();
  // Cut short, the connection goes on being made: wait for its outcome.
  pollfd p{fd, POLLOUT, 0};
  while (poll(&p, 1, 5000) < 0 && errno == EINTR) {
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) std::abort();
  return fd;
}

// The server's command up to its end (it sends "camCS<index>" in one piece).
std::string readCommand(int fd, const std::string& expected) {
  std::string got;
  char buffer[64];
  while (got.size() < expected.size()) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 5000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  // As in the data server, a write to a closed connection is an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  gServer = new AutoCalibration(0);
  gServer->init();
  for (int i = 0; i < 500 && gServer->boundPort() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (gServer->boundPort() == 0) std::abort();
  // The listener and the client threads end before the process's statics go.
  std::atexit([] { gServer->stop(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string index = std::to_string(data[0] % 10);
  const std::string request = "ip:127.0.0.1,index:" + index;
  // One answer per command: the bytes up to and with each "&"; the last
  // piece may have none, and the PC then closes after it.
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const int fd = connectPc(gServer->boundPort());
  bool over = false;
  std::size_t at = 0;
  for (int n = 0; n < kMaxAnswers && !over && (at < bytes.size() || n == 0); ++n) {
    const std::size_t end = bytes.find('&', at);
    const std::string piece = bytes.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    at += piece.size();
    gServer->insertReqQueue(request);
    if (readCommand(fd, "camCS" + index) != "camCS" + index) std::abort();
    std::size_t sent = 0;
    while (sent < piece.size()) {
      const ssize_t k = send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;  // the server closed on an overlong answer
      sent += static_cast<std::size_t>(k);
    }
    if (end == std::string::npos) shutdown(fd, SHUT_WR);
    const std::string answer = gServer->getRespFromQueue();
    if (answer.size() >= AutoCalibration::kAnswerBufferSize) std::abort();
    double x = 0, y = 0, r = 0;
    AutoCalibration::parseVisonData(answer, x, y, r);
    // An empty answer (an error, a close, "&" alone) ends the server's side.
    over = answer.empty();
  }
  // The server's side of a PC that closed takes no further request and ends
  // at the next one (the next input's first) or its next look.
  close(fd);
  return 0;
}
