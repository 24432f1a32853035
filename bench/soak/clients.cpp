/*
 * Small blocking clients for the soak: a command connection that returns one reply per command, a
 * one-shot exchange on a new loopback connection, a connector to an abstract Unix socket, and
 * builders of random bytes and HTTP/1.1 requests with a status check. Each read waits in short
 * poll slices, so its deadline is checked between them.
 */
#include "bench/soak/clients.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zelor::bench::soak {

CommandLine::~CommandLine() {
  if (fd_ >= 0) close(fd_);
}

// Returns one reply up to and including its ';', or "" if the send is short, the peer closes or
// the timeout passes. Bytes past the ';' stay in pending_ and are returned first by the next call.
std::string CommandLine::call(const std::string& command, std::chrono::milliseconds timeout) {
  if (::send(fd_, command.data(), command.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.size())) return "";
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    const std::size_t at = pending_.find(';');
    if (at != std::string::npos) {
      std::string reply = pending_.substr(0, at + 1);
      pending_.erase(0, at + 1);
      return reply;
    }
    pollfd p{fd_, POLLIN, 0};
    // Each wait lasts at most 100 ms, so the deadline is rechecked between waits.
    if (poll(&p, 1, 100) != 1) continue;
    char buf[2048];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return "";
    pending_.append(buf, static_cast<std::size_t>(n));
  }
  return "";
}

std::string exchangeOnce(int port, const std::string& bytes, std::chrono::milliseconds readFor) {
  const int fd = connectLoopback(port, 1000);
  if (fd < 0) return "";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string got;
  const auto end = Clock::now() + readFor;
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) != 1) continue;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return got;
}

int connectLocal(const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  // sun_path[0] stays zero from the initializer, which makes this an abstract address. The length
  // below counts that zero byte and the name, with no terminator.
  std::memcpy(addr.sun_path + 1, name.data(), n);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr),
              static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string garbage(std::mt19937& random, std::size_t length) {
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

std::string httpRequest(const std::string& method, const std::string& path, const std::string& body) {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // An empty POST still gets Content-Length: 0.
  if (!body.empty() || method == "POST") {
    r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return r + "\r\n" + body;
}

bool answered200(const std::string& reply) {
  return reply.rfind("HTTP/1.1 200", 0) == 0 || reply.rfind("HTTP/1.0 200", 0) == 0;
}

}  // namespace zelor::bench::soak
