/*
 * Holds a ring that many writers fill without locks and one reader drains. push claims a position
 * with fetch_add on head_, marks its slot as being written, stores the text and site words, then
 * marks the slot whole. pop walks tail_ forward and compares each slot's sequence before and after
 * copying, to tell whole lines from lines still being written or overwritten. Each line it skips
 * is counted in dropped_. Site strings travel as pointer words, so they must outlive the read.
 */
#include "svr/quillon/subProcess/core/kernel_log_ring.h"

#include <cstring>

namespace {

// Example: position 5 reads 11 while being written and 12 once whole. Position 261, the next use
// of the same slot, gives 523 and 524, which pop reads as overwritten.
std::uint64_t writing(std::uint64_t position) { return 2 * position + 1; }
std::uint64_t whole(std::uint64_t position) { return 2 * position + 2; }

std::uint64_t asWord(const char* text) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text)); }
const char* asText(std::uint64_t word) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(word)); }

}  // namespace

void KernelLogRing::push(const char* text, const LoggedAt* at) {
  if (text == nullptr) return;
  std::uint64_t words[kWords] = {};
  // At most 263 text bytes are copied into zeroed words, so the text always ends in NUL and longer
  // text is cut.
  std::memcpy(words, text, strnlen(text, kLineBytes - 1));
  // Without a site, the site words stay zero and pop returns a null file.
  if (at != nullptr && at->file != nullptr) {
    words[kTextWords] = asWord(at->level);
    words[kTextWords + 1] = asWord(at->file);
    words[kTextWords + 2] = asWord(at->func);
    words[kTextWords + 3] = static_cast<std::uint64_t>(static_cast<std::int64_t>(at->line));
  }

  const std::uint64_t position = head_.fetch_add(1, std::memory_order_relaxed);
  Slot& slot = slots_[position % kSlots];
  slot.sequence.store(writing(position), std::memory_order_relaxed);
  // The fence orders the writing mark before the word stores, so a reader that copies any new word
  // finds the sequence changed when it reads it again.
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t i = 0; i < kWords; ++i) slot.words[i].store(words[i], std::memory_order_relaxed);
  // This release store pairs with pop's acquire load of the sequence.
  slot.sequence.store(whole(position), std::memory_order_release);
}

bool KernelLogRing::pop(char* line, LoggedAt* at) {
  for (;;) {
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    if (tail_ == head) return false;
    // Lines the writers have already come round to again are lost.
    if (head - tail_ > kSlots) {
      dropped_.fetch_add(head - kSlots - tail_, std::memory_order_relaxed);
      tail_ = head - kSlots;
    }
    Slot& slot = slots_[tail_ % kSlots];
    const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
    // Claimed by its writer but not yet whole: read it next time.
    if (before < whole(tail_)) return false;
    if (before != whole(tail_)) {
      // Overwritten by a later line since head was read.
      dropped_.fetch_add(1, std::memory_order_relaxed);
      ++tail_;
      continue;
    }
    std::uint64_t words[kWords];
    for (std::size_t i = 0; i < kWords; ++i) words[i] = slot.words[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t after = slot.sequence.load(std::memory_order_relaxed);
    ++tail_;
    if (after != before) {
      // A writer came round while the line was copied: it is not whole.
      dropped_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    std::memcpy(line, words, kLineBytes);
    // Forces a terminator even if the copied words lack one.
    line[kLineBytes - 1] = '\0';
    if (at != nullptr) {
      at->level = asText(words[kTextWords]);
      at->file = asText(words[kTextWords + 1]);
      at->func = asText(words[kTextWords + 2]);
      // The line number goes through int64, so a negative line survives the round trip.
      at->line = static_cast<int>(static_cast<std::int64_t>(words[kTextWords + 3]));
    }
    return true;
  }
}
