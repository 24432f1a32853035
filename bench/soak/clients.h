#pragma once

// One-off clients of the stack's ports: a text-command connection, a single
// exchange on a fresh connection, a local socket, garbage and HTTP requests.

#include <chrono>
#include <cstddef>
#include <random>
#include <string>

#include "bench/command_load/feedback_clients.h"

namespace zelor::bench::soak {

using namespace std::chrono_literals;

// A text-command connection: one command, its reply up to ';'.
class CommandLine {
 public:
  explicit CommandLine(int port) : fd_(connectLoopback(port, 1000)) {}
  ~CommandLine();
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  std::string call(const std::string& command, std::chrono::milliseconds timeout = 20s);

 private:
  int fd_;
  std::string pending_;
};

// Sends bytes on a fresh connection, reads what comes back for a while, closes.
std::string exchangeOnce(int port, const std::string& bytes, std::chrono::milliseconds readFor = 300ms);

// A connection to the abstract local socket `name`, or -1.
int connectLocal(const std::string& name);

std::string garbage(std::mt19937& random, std::size_t length);

std::string httpRequest(const std::string& method, const std::string& path, const std::string& body);

bool answered200(const std::string& reply);

}  // namespace zelor::bench::soak
