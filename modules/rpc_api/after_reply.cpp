#include "modules/rpc_api/after_reply.h"

#include <utility>

namespace zelor::modules::rpcExecuteApis {

namespace {
thread_local AfterReply* tAfterReply = nullptr;
}  // namespace

AfterReply::AfterReply() : outer_(tAfterReply) { tAfterReply = this; }

AfterReply::~AfterReply() {
  write();
  tAfterReply = outer_;
}

void AfterReply::write() {
  // A line that logs may hold another: taken out first.
  std::vector<std::function<void()>> lines;
  lines.swap(lines_);
  for (const std::function<void()>& line : lines) line();
}

void afterReply(std::function<void()> line) {
  if (tAfterReply == nullptr) {
    line();
    return;
  }
  tAfterReply->lines_.push_back(std::move(line));
}

}  // namespace zelor::modules::rpcExecuteApis
