/*
 * Implements a lock for one block of shared memory kept in a single signed byte: 0 is free, -1 is
 * one writer, and a positive value counts readers. The writer's pid is stored beside it, so a
 * writer that died holding the lock can be replaced. A read fails at once if a writer holds the
 * lock, and otherwise gives up after a few tries. Segment retries writes itself.
 */
#include "lib/common/transport/block.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

namespace zelor::common::transport {

namespace {

// A contended read makes at most five compare attempts with four 100 ms pauses between them, so it
// gives up after roughly 400 ms.
constexpr int kReadLockAttempts = 5;
constexpr auto kReadLockPause = std::chrono::milliseconds(100);

// The block lives in memory mapped by several processes, so the lock byte and the holder pid are
// accessed as atomics in place.
std::atomic_ref<int8_t> lockOf(Block& b) { return std::atomic_ref<int8_t>(b.lock); }
std::atomic_ref<int32_t> holderOf(Block& b) { return std::atomic_ref<int32_t>(b.writerPid); }

// One reader more, unless the reader count is full.
bool addReader(std::atomic_ref<int8_t> lock, int8_t& seen) {
  // At 127 readers one more would wrap to a negative value and read as a writer's hold, so the
  // count is refused and seen is refreshed instead.
  if (seen == std::numeric_limits<int8_t>::max()) {
    seen = lock.load(std::memory_order_acquire);
    return false;
  }
  // Acquire pairs with the release in ReleaseWriteLock, so a reader sees everything the last
  // writer stored in the buffer.
  return lock.compare_exchange_strong(seen, static_cast<int8_t>(seen + 1), std::memory_order_acquire);
}

// A writer holding the lock fails a read at once.
bool writerHolds(int8_t seen, const char* op) {
  if (seen >= 0) return false;
  std::printf("[%s], lock_num: %d, writting\n", op, seen);
  return true;
}

}  // namespace

bool Block::TryLockForWrite() {
  auto l = lockOf(*this);
  int8_t found = 0;
  // Only a fully free lock (0, with no readers) can be taken; on failure found holds the reader
  // count or -1.
  if (l.compare_exchange_strong(found, -1, std::memory_order_acquire)) {
    // Until this store the lock is held with no recorded holder, and WriteHolder reads 0, which
    // TakeOverWriteLock refuses.
    holderOf(*this).store(static_cast<int32_t>(getpid()), std::memory_order_release);
    return true;
  }
  std::printf("[Block::TryLockForWrite], end fail m_lock_num:%d, rw_lock_free:%d ...\n",
              l.load(std::memory_order_relaxed), found);
  return false;
}

// The holder is forgotten before the lock is freed: a recorded holder always
// means a held lock, so a take-over can never hit a lock that a new writer owns.
void Block::ReleaseWriteLock() {
  holderOf(*this).store(0, std::memory_order_release);
  // From -1 this gives 0, free; release publishes the writer's buffer contents to the next locker.
  lockOf(*this).fetch_add(1, std::memory_order_release);
}

pid_t Block::WriteHolder() const {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(writerPid)).load(std::memory_order_acquire);
}

bool Block::TakeOverWriteLock(pid_t deadHolder) {
  // Zero means no holder has been recorded yet, so there is nothing to take over.
  if (deadHolder <= 0) return false;
  int32_t expected = static_cast<int32_t>(deadHolder);
  // The lock byte stays -1 and only the recorded holder changes. The compare fails if another
  // process took over first, or if the holder changed because of a release and a new lock, so at
  // most one process wins.
  return holderOf(*this).compare_exchange_strong(expected, static_cast<int32_t>(getpid()), std::memory_order_acq_rel);
}

bool Block::TryLockForRead() {
  auto l = lockOf(*this);
  int8_t seen = l.load(std::memory_order_acquire);
  if (writerHolds(seen, "TryLockForRead")) return false;
  for (int attempt = 1;; ++attempt) {
    const int8_t tried = seen;
    if (addReader(l, seen)) return true;
    if (attempt == kReadLockAttempts) {
      std::printf("[Block::TryLockForRead], try_times is max ...\n");
      return false;
    }
    seen = l.load(std::memory_order_acquire);
    // A writer that got in between attempts ends the read at once instead of spending the
    // remaining tries.
    if (seen < 0) {
      std::printf("[Block::TryLockForRead], writting ...\n");
      return false;
    }
    std::printf("[%s], Wait:m_lock_num: 0x%x, lock_num: 0x%x\n", "TryLockForRead", seen, tried);
    std::this_thread::sleep_for(kReadLockPause);
  }
}

// One attempt with no pause: it fails if a writer holds the lock, the count is full, or another
// reader changed the count first.
bool Block::TryLockForReadNoBlock() {
  auto l = lockOf(*this);
  int8_t seen = l.load(std::memory_order_acquire);
  if (writerHolds(seen, "TryLockForReadNoBlock")) return false;
  return addReader(l, seen);
}

// Each successful read lock is released once; the count returns to 0, letting a writer in, only
// after every reader has left.
void Block::ReleaseReadLock() { lockOf(*this).fetch_sub(1, std::memory_order_release); }

}  // namespace zelor::common::transport
