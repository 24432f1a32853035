#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zelor::log {

// Collapses repeats of lines that come between other lines: several pollers
// that each log the same line, interleaved in any order. A line identical to
// one of the last `Slots` distinct lines written is counted, not written.
// The count of the line written last follows it as "last message repeated N
// times" (before the next new line, and at most once a second while copies
// go on); the counts of the other lines are written as "message repeated N
// times: <line>" at most once every kNamedPeriod, when their line is
// forgotten for a new one, and at a drain (a count of 1 writes the line
// itself). No line is lost: each distinct line is written, its copies
// counted. Fixed storage, no allocation: usable on the motion kernel's side.
// Not thread-safe. Lines of TextBytes or more are always written.
template <std::size_t Slots, std::size_t TextBytes>
class InterleavedRepeats {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReportPeriod{1};
  static constexpr std::chrono::seconds kNamedPeriod{10};
  static constexpr std::size_t kSummaryBytes = TextBytes + 48;

  static_assert(Slots > 0 && TextBytes > 0);

  // `emit(std::string_view)` is called for every line to write, in order.
  template <class Emit>
  void accept(std::string_view line, Clock::time_point now, Emit&& emit) {
    if (!started_) {
      started_ = true;
      lastNamedReport_ = now;
    }
    if (Entry* seen = find(line)) {
      if (seen->held++ == 0) seen->firstHeld = ++sequence_;
      seen->used = ++sequence_;
      flush(now, emit);
      return;
    }
    // The count of the line before goes next to it.
    if (adjacent()) writeCount(*lastWritten_, emit);
    Entry* slot = line.size() < TextBytes ? freeSlot() : nullptr;
    if (slot != nullptr && slot->held > 0) writeCount(*slot, emit);
    emit(line);
    lastWritten_ = remember(slot, line);
    lastReport_ = now;
    afterLast_ = true;
  }

  // The counts due: the last line's once a second, the others' once a period.
  template <class Emit>
  void flush(Clock::time_point now, Emit&& emit) {
    if (adjacent() && now - lastReport_ >= kReportPeriod) {
      writeCount(*lastWritten_, emit);
      lastReport_ = now;
    }
    if (now - lastNamedReport_ >= kNamedPeriod) {
      writeAll(emit);
      lastNamedReport_ = now;
    }
  }

  // Every count held back, now.
  template <class Emit>
  void drain(Clock::time_point now, Emit&& emit) {
    if (adjacent()) writeCount(*lastWritten_, emit);
    writeAll(emit);
    lastReport_ = lastNamedReport_ = now;
  }

  // Appended to the count lines: for a sink whose lines carry their own ends.
  void setSummaryEnd(const char* end) { summaryEnd_ = end; }

 private:
  struct Entry {
    char text[TextBytes] = {};
    std::size_t length = 0;
    bool taken = false;
    std::uint64_t held = 0;
    std::uint64_t firstHeld = 0;  // order of the first copy counted
    std::uint64_t used = 0;       // last arrival, for replacing the oldest
  };

  // The output's last full line is the last new line: its count may follow.
  bool adjacent() const { return afterLast_ && lastWritten_ != nullptr && lastWritten_->held > 0; }

  Entry* find(std::string_view line) {
    if (line.size() >= TextBytes) return nullptr;
    for (Entry& e : entries_) {
      if (e.taken && e.length == line.size() && std::memcmp(e.text, line.data(), line.size()) == 0) return &e;
    }
    return nullptr;
  }

  // A free entry, else the one that has come least recently.
  Entry* freeSlot() {
    Entry* target = &entries_[0];
    for (Entry& e : entries_) {
      if (!e.taken) return &e;
      if (e.used < target->used) target = &e;
    }
    return target;
  }

  Entry* remember(Entry* target, std::string_view line) {
    if (target == nullptr) return nullptr;
    std::memcpy(target->text, line.data(), line.size());
    target->length = line.size();
    target->taken = true;
    target->held = 0;
    target->used = ++sequence_;
    return target;
  }

  // Every pending count, in the order their copies began.
  template <class Emit>
  void writeAll(Emit& emit) {
    for (;;) {
      Entry* next = nullptr;
      for (Entry& e : entries_) {
        if (e.held > 0 && (next == nullptr || e.firstHeld < next->firstHeld)) next = &e;
      }
      if (next == nullptr) return;
      writeCount(*next, emit);
    }
  }

  template <class Emit>
  void writeCount(Entry& e, Emit& emit) {
    const unsigned long long n = e.held;
    e.held = 0;
    if (afterLast_ && &e == lastWritten_) {
      char summary[kSummaryBytes];
      const int size = std::snprintf(summary, sizeof summary, "last message repeated %llu times%s", n, summaryEnd_);
      if (size > 0) emit(std::string_view(summary, std::min(static_cast<std::size_t>(size), sizeof summary - 1)));
      return;
    }
    // Once more costs less than a count that names the line.
    if (n == 1) {
      afterLast_ = false;
      emit(std::string_view(e.text, e.length));
      return;
    }
    // The line's own end is the summary's.
    std::size_t length = e.length;
    while (length > 0 && (e.text[length - 1] == '\n' || e.text[length - 1] == '\r')) --length;
    char summary[kSummaryBytes];
    const int size = std::snprintf(summary, sizeof summary, "message repeated %llu times: %.*s%s", n,
                                   static_cast<int>(length), e.text, summaryEnd_);
    if (size > 0) emit(std::string_view(summary, std::min(static_cast<std::size_t>(size), sizeof summary - 1)));
  }

  Entry entries_[Slots];
  Entry* lastWritten_ = nullptr;
  bool afterLast_ = false;  // nothing but counts written since lastWritten_
  bool started_ = false;
  std::uint64_t sequence_ = 0;
  Clock::time_point lastReport_{};
  Clock::time_point lastNamedReport_{};
  const char* summaryEnd_ = "";
};

}  // namespace zelor::log
