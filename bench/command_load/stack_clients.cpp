/*
 * One-shot loopback clients: each call opens its own connection, waits with poll in 100 ms steps
 * against its own deadline, and closes it, so no state carries from one call to the next.
 */
#include "bench/command_load/stack_clients.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "bench/command_load/feedback_clients.h"

namespace zelor::bench {

using namespace std::chrono_literals;

std::vector<unsigned char> onePacket30004(std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (Clock::now() < end) {
    const int fd = connectLoopback(30004, 1000);
    if (fd < 0) {
      std::this_thread::sleep_for(100ms);
      continue;
    }
    std::vector<unsigned char> packet(sizeof(RealTimeData_t));
    std::size_t got = 0;
    while (got < packet.size() && Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      const ssize_t n = recv(fd, packet.data() + got, packet.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(fd);
    // A packet counts only when exactly sizeof(RealTimeData_t) bytes arrived and its first two
    // bytes match the expected header; otherwise it reconnects after 100 ms until the deadline.
    if (got == packet.size() && packet[0] == 0xA0 && packet[1] == 0x05) return packet;
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

std::string commandOnce(int port, const std::string& line, std::chrono::milliseconds timeout) {
  const int fd = connectLoopback(port, 1000);
  if (fd < 0) return "";
  std::string reply;
  const Clock::time_point end = Clock::now() + timeout;
  // The whole line goes out in one send; the reply is complete once it holds a ';', and a reply
  // without one comes back as "".
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
    while (reply.find(';') == std::string::npos && Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buf[512];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return reply.find(';') == std::string::npos ? "" : reply;
}

bool waitForStillArm(std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  std::vector<unsigned char> before = onePacket30004(2s);
  while (!before.empty() && Clock::now() < end) {
    std::this_thread::sleep_for(300ms);
    std::vector<unsigned char> now = onePacket30004(2s);
    if (now.empty()) return false;
    // Compares the raw bytes of the first four joint values. Each onePacket30004 call has its own
    // 2 s limit, so the whole wait can run past timeout.
    if (std::memcmp(before.data() + kJointsOffset, now.data() + kJointsOffset, 4 * sizeof(double)) == 0) return true;
    before = std::move(now);
  }
  return false;
}

}  // namespace zelor::bench
