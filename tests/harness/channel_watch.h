#pragma once

// A log channel read on threads of their own, without losing a line (see
// LogChannelTap): a test that waits on something else for a while, or runs
// on a busy machine, still finds every line logged meanwhile.

#include <chrono>
#include <memory>
#include <string>

#include "tests/harness/log_channel_tap.h"

namespace zelor::test {

class ChannelWatch {
 public:
  explicit ChannelWatch(int channel) : tap_(LogChannelTap::shared(channel)), from_(tap_->size()) {}
  ChannelWatch(const ChannelWatch&) = delete;
  ChannelWatch& operator=(const ChannelWatch&) = delete;

  // Lines since the watch began that contain `text`.
  int count(const std::string& text) { return tap_->count(text, from_); }
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout, int atLeast = 1) {
    return tap_->waitFor(text, timeout, atLeast, from_);
  }

 private:
  std::shared_ptr<LogChannelTap> tap_;
  std::size_t from_;
};

}  // namespace zelor::test
