#pragma once

#include <functional>

namespace zelor::modules::rpcExecuteApis {

// The client whose command runs on this thread: long waits (Sync) end when it
// has gone (reset its connection) or the server stops, as nobody is left to
// take their answer. Set by the command server around each command; without
// one nobody has gone.
class ClientWatch {
 public:
  explicit ClientWatch(std::function<bool()> gone);
  ~ClientWatch();
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;

 private:
  ClientWatch* outer_;
  std::function<bool()> gone_;

  friend bool clientGone();
};

bool clientGone();

}  // namespace zelor::modules::rpcExecuteApis
