/*
 * One-slot handoff under one mutex. post overwrites the slot and sets pending; take waits for
 * pending, close or the deadline. reopen clears both flags and so drops an untaken slice.
 */
#include "modules/remote_io/do_slice_mailbox.h"

namespace zelor::modules::router {

void DoSliceMailbox::post(const Slice& slice) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slice_ = slice;
    pending_ = true;
  }
  wake_.notify_one();
}

bool DoSliceMailbox::take(std::chrono::steady_clock::time_point until, Slice& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_until(lock, until, [this] { return pending_ || closed_; });
  // Closed wins over a pending slice: once closed, take returns false even with a slice waiting.
  if (!pending_ || closed_) return false;
  out = slice_;
  pending_ = false;
  return true;
}

void DoSliceMailbox::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  wake_.notify_one();
}

void DoSliceMailbox::reopen() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = false;
  pending_ = false;
}

bool DoSliceMailbox::closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace zelor::modules::router
