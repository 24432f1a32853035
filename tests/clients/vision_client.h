#pragma once

// A test vision PC: connects to the pose server from a chosen loopback
// address, reads the robot's commands and writes answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zelor::test {

class VisionClient {
 public:
  // Binds `source` (a 127.0.0.x address) and connects to 127.0.0.1:port.
  VisionClient(const std::string& source, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~VisionClient() {
    if (fd_ >= 0) close(fd_);
  }
  VisionClient(const VisionClient&) = delete;
  VisionClient& operator=(const VisionClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  // What arrives within `wait` (after the first bytes, until 100 ms pass
  // without more). closed() tells whether the server closed the connection.
  std::string receive(std::chrono::milliseconds wait) {
    std::string got;
    int timeout = static_cast<int>(wait.count());
    char buffer[512];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeout) <= 0) break;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
      timeout = 100;
    }
    return got;
  }

  bool send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // True once the server has closed the connection (seen within `wait`).
  bool closedWithin(std::chrono::milliseconds wait) {
    if (!closed_) receive(wait);
    return closed_;
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace zelor::test
