#pragma once

// Probes for tests of listeners at their limits: a process's descriptors and
// processor time, non-blocking connects, and whether a server accepted and
// kept a connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/wait_for.h"

namespace zelor::test {

using namespace std::chrono_literals;

inline int descriptorCount(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// utime + stime of the process, in clock ticks.
inline long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // Fields 3.. after the name; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Share of one processor the process used over `span`.
inline double cpuShare(pid_t pid, std::chrono::milliseconds span) {
  const long before = cpuTicks(pid);
  const auto t0 = std::chrono::steady_clock::now();
  staysFalse([] { return false; }, span, 50ms);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return static_cast<double>(cpuTicks(pid) - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
}

inline int connectNonBlocking(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// One row of /proc/net/tcp: addresses as "IP:PORT" in hex, state in hex
// ("0A" listening), the socket's inode ("0" for a connection without a
// socket yet, in the backlog, or one already closed).
struct TcpRow {
  std::string local, remote, state, inode;
  bool localPort(const char* hexPort) const { return local.size() > 5 && local.substr(local.size() - 5) == hexPort; }
  bool remotePort(const char* hexPort) const {
    return remote.size() > 5 && remote.substr(remote.size() - 5) == hexPort;
  }
};

inline std::vector<TcpRow> tcpRows() {
  std::vector<TcpRow> rows;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, queues, tr, retr, uid, timeout;
    TcpRow r;
    f >> slot >> r.local >> r.remote >> r.state >> queues >> tr >> retr >> uid >> timeout >> r.inode;
    rows.push_back(std::move(r));
  }
  return rows;
}

// ":PORT" as /proc/net/tcp writes it.
inline std::string hexPort(int port) {
  char text[16];
  std::snprintf(text, sizeof text, ":%04X", port);
  return text;
}

// The server side of the connection fd has been accepted: its socket in
// /proc/net/tcp has an inode (a connection still in the backlog has none).
// Matched on the client's address and port: clients bound to different
// loopback addresses may share a port.
inline bool acceptedByServer(int fd, int serverPort) {
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len) != 0) return false;
  const std::string local = hexPort(serverPort);
  char remote[16];
  std::snprintf(remote, sizeof remote, "%08X:%04X", mine.sin_addr.s_addr, ntohs(mine.sin_port));
  for (const TcpRow& r : tcpRows()) {
    if (r.localPort(local.c_str()) && r.remote == remote) return r.inode != "0";
  }
  return false;
}

// Server sides of connections to port that are still open: not listening,
// with a socket inode.
inline int openServerSides(int port) {
  const std::string local = hexPort(port);
  int open = 0;
  for (const TcpRow& r : tcpRows()) open += r.localPort(local.c_str()) && r.state != "0A" && r.inode != "0" ? 1 : 0;
  return open;
}

inline bool closedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c = 0;
  const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN);
}

// A fresh connection is accepted and kept (not refused).
inline bool acceptsAndKeeps(int port) {
  const int fd = connectNonBlocking(port);
  if (fd < 0) return false;
  const bool ok = waitFor([&] { return acceptedByServer(fd, port); }, kEventDeadline) &&
                  staysFalse([&] { return closedByServer(fd); }, 200ms);
  close(fd);
  return ok;
}

}  // namespace zelor::test
