#pragma once

// A request sent at once whose reply is looked at later, without waiting:
// tells whether the server answered others while this one was still open.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/clients/http_client.h"

namespace zelor::test {

class PendingRequest {
 public:
  PendingRequest(int port, const std::string& method, const std::string& path, const std::string& body = "")
      : fd_(connectLoopback(port)) {
    if (fd_ < 0) return;
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (method == "POST") {
      request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    sent_ = send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  ~PendingRequest() {
    if (fd_ >= 0) close(fd_);
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  bool sent() const { return sent_; }
  // Something of the reply (or the connection's end) has come.
  bool answered() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  // The whole reply, read until the server closes or the time is up.
  HttpReply reply(std::chrono::milliseconds timeout) {
    std::string raw;
    const auto until = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      raw.append(buf, static_cast<std::size_t>(n));
    }
    return parseReply(raw);
  }

 private:
  int fd_;
  bool sent_ = false;
};

}  // namespace zelor::test
