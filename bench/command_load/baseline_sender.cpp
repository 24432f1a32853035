// The jitter baseline of the load run: a minimal stand-alone sender with none
// of the controller's code. One thread sleeps to absolute deadlines one
// period apart (skipping deadlines already past, as the feedback timer does)
// and sends one 1440-byte packet to each client the way the 30004 dispenser
// does: whole or not at all, non-blocking, send buffer of eight packets,
// TCP_NODELAY set on the listening socket. Like the feedback timer, the
// sending thread runs under the real-time FIFO policy at priority 10 where
// permitted. Another thread accepts clients into its slots, walking them
// every 50 ms.
//   command_load_baseline <port> [period ms, default 8] [slots, default 20]
// Runs until killed.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kPacket = 1440;
constexpr int kBufferedPackets = 8;
constexpr int kSendPriority = 10;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

void sleepUntil(std::int64_t deadlineNs) {
  const timespec deadline{static_cast<time_t>(deadlineNs / kNsPerSecond), static_cast<long>(deadlineNs % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::int64_t nextDeadline(std::int64_t previousNs, std::int64_t periodNs, std::int64_t nowNs) {
  const std::int64_t next = previousNs + periodNs;
  if (next >= nowNs) return next;
  return next + ((nowNs - next) / periodNs + 1) * periodNs;
}

bool sendWhole(int fd, const char* data, int length) {
  int queued = 0;
  int buffer = 0;
  socklen_t size = sizeof buffer;
  if (ioctl(fd, SIOCOUTQ, &queued) == 0 && getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, &size) == 0 &&
      queued + length > buffer / 2) {
    return false;
  }
  ssize_t n;
  do {
    n = send(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <port> [period ms] [slots]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int port = std::atoi(argv[1]);
  const std::int64_t periodNs = (argc > 2 ? std::atoll(argv[2]) : 8) * 1'000'000;
  const int slots = argc > 3 ? std::atoi(argv[3]) : 20;

  const int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(listenFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd, slots) != 0) {
    std::perror("baseline sender: bind/listen");
    return 1;
  }

  std::mutex mutex;
  std::vector<int> clients(static_cast<std::size_t>(slots), -1);
  std::thread([&] {
    for (;;) {
      for (int i = 0; i < slots; ++i) {
        {
          std::lock_guard lock(mutex);
          if (clients[static_cast<std::size_t>(i)] != -1) continue;
        }
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        const int buffer = kBufferedPackets * kPacket * 2;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        std::lock_guard lock(mutex);
        clients[static_cast<std::size_t>(i)] = fd;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }).detach();

  // After the accept thread started: it keeps the normal policy.
  sched_param param{};
  param.sched_priority = kSendPriority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

  char packet[kPacket] = {};
  packet[0] = static_cast<char>(kPacket & 0xFF);
  packet[1] = static_cast<char>(kPacket >> 8);
  std::int64_t deadline = monotonicNs();
  for (std::uint64_t n = 0;; ++n) {
    deadline = nextDeadline(deadline, periodNs, monotonicNs());
    sleepUntil(deadline);
    std::memcpy(packet + 8, &n, sizeof n);
    std::lock_guard lock(mutex);
    for (int& fd : clients) {
      if (fd < 0 || sendWhole(fd, packet, kPacket)) continue;
      close(fd);
      fd = -1;
    }
  }
}
