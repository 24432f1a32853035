#pragma once

#include <functional>
#include <vector>

namespace zelor::modules::rpcExecuteApis {

// Log lines a command may write once its reply has gone: a status read polled
// without pause answers before it formats them. Opened by the command server
// around each command; lines given without one are written at once.
class AfterReply {
 public:
  AfterReply();
  // Writes what is still held.
  ~AfterReply();
  AfterReply(const AfterReply&) = delete;
  AfterReply& operator=(const AfterReply&) = delete;

  // Writes the held lines, in the order given.
  void write();

 private:
  AfterReply* outer_;
  std::vector<std::function<void()>> lines_;

  friend void afterReply(std::function<void()> line);
};

// Holds `line` (a call that writes one log line) until the reply of this
// thread's command is sent; runs it now when no command server holds lines.
void afterReply(std::function<void()> line);

}  // namespace zelor::modules::rpcExecuteApis
