/*
 * Keeps the latest kernel lines in a ring of kLines slots, and can also append every line to a
 * file. Add writes to the file before any locking and never waits for the lock, so a line that
 * finds the ring busy is still written to the file but only counted as dropped in the ring. Lines,
 * Added and Clear all read or reset the ring under the same mutex.
 */
#include "sim/plc_host/kernel_log_ring.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace zelor::sim {

KernelLogRing::~KernelLogRing() {
  if (fd_ != -1) close(fd_);
}

bool KernelLogRing::OpenFile(const char* path) {
  fd_ = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return fd_ != -1;
}

void KernelLogRing::Add(const char* text) {
  if (text == nullptr) return;
  // Cut to kLineSize - 1 characters so the slot keeps room for its terminator. The file gets the
  // same cut text, with no newline added.
  const std::size_t length = strnlen(text, kLineSize - 1);
  if (fd_ != -1) {
    // A regular file: the write does not wait on a reader.
    [[maybe_unused]] const ssize_t written = write(fd_, text, length);
  }
  // try_to_lock means a reader holding the mutex costs this caller a dropped line rather than a
  // wait.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  char* line = lines_[added_ % kLines];
  std::memcpy(line, text, length);
  line[length] = '\0';
  ++added_;
}

std::vector<std::string> KernelLogRing::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  // Oldest first. If kLines were 8 and added_ 10, slots for 2 through 9 are returned.
  const std::uint64_t first = added_ > kLines ? added_ - kLines : 0;
  for (std::uint64_t i = first; i < added_; ++i) out.emplace_back(lines_[i % kLines]);
  return out;
}

std::uint64_t KernelLogRing::Added() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return added_;
}

std::uint64_t KernelLogRing::Dropped() const { return dropped_.load(std::memory_order_relaxed); }

// Only the count is reset: old slot text is never read again, while the file and the drop count
// stay as they are.
void KernelLogRing::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  added_ = 0;
}

}  // namespace zelor::sim
