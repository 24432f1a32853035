/*
 * Carries info lines from any thread to System V message queues through a lock-free ring drained
 * by one sender thread. Producers claim a ring position with a compare-exchange and publish by
 * advancing the cell's sequence; every 2 ms the sender pops in order, passes each line through a
 * repeat collapser and sends it to the open queues. A line is stored as text or as parts whose
 * text the sender makes. Open starts the sender and opens the queues; Flush waits until every line
 * given so far has been sent.
 */
#include "algs/src/common/kernel/algs_logs.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "algs/src/common/kernel/core_interface.h"
#include "install_paths.h"
#include "lib/log/bounded_text.h"

namespace {

// send puts info lines into the first two slots only; Open opens every slot.
constexpr int kInfoSlots = 2;
// How often the sender looks into the ring.
constexpr auto kSendPeriod = std::chrono::milliseconds(2);
constexpr auto kFlushLimit = std::chrono::seconds(2);

}  // namespace

AlgsLogs& AlgsLogs::Instance() {
  static AlgsLogs logs;
  return logs;
}

AlgsLogs::AlgsLogs() {
  // Cell i starts with sequence i: a producer at position p may write cell p % kRingLines only
  // while its sequence equals p.
  for (int i = 0; i < kRingLines; ++i) ring_[i].sequence.store(static_cast<std::uint64_t>(i));
}

AlgsLogs::~AlgsLogs() {
  stop_.store(true);
  if (sender_.joinable()) sender_.join();
}

void AlgsLogs::Open() {
  if (!sender_.joinable()) sender_ = std::thread(&AlgsLogs::runSender, this);
  for (int k = 0; k < kAlgsLogSlots; ++k) {
    Slot& slot = slots_[k];
    const int prjId = kAlgsLogFirstChannel + k;
    const key_t key = ftok(zelor::paths::kLogKeyPath, prjId);
    std::printf("[%s] msqPrjID = %d ,key = %d\n", "initMSQ", prjId, static_cast<int>(key));
    // An already-open slot keeps its id, so a second Open only reapplies the queue size.
    if (slot.id == -1) {
      // Without a key there is no queue of that channel to open.
      slot.id = key == -1 ? -1 : msgget(key, IPC_CREAT | 0666);
      std::printf("[%s]  msqPrjID = %d ,key = %d this->msq = %d\n", "initMSQ", prjId, static_cast<int>(key), slot.id);
      if (slot.id == -1) {
        std::printf("[%s] this->msq == -1\n", "initMSQ");
        continue;
      }
    }
    struct msqid_ds attributes;
    if (msgctl(slot.id, IPC_STAT, &attributes) == 0) {
      attributes.msg_qbytes = kAlgsLogQueueBytes;
      msgctl(slot.id, IPC_SET, &attributes);
    }
  }
  std::fflush(stdout);
}

std::size_t AlgsLogs::putPrefix(char* text, const char* path, const char* func, int line) {
  zelor::log::BoundedText prefix(text, kAlgsInfoMaxChars);
  prefix.put("[INFO][", 7);
  prefix.put(path, "(null)");
  prefix.put("@", 1);
  prefix.put(func, "(null)");
  prefix.put("()#", 3);
  prefix.put(line);
  prefix.put("] ", 2);
  text[prefix.size()] = '\0';
  return prefix.size();
}

void AlgsLogs::Info(const char* path, const char* func, int line, const char* fmt, ...) {
  char text[kAlgsInfoMaxChars + 1];
  const std::size_t prefix = putPrefix(text, path, func, line);
  // When the prefix fills the buffer, only the prefix is pushed.
  if (prefix < sizeof text - 1) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text + prefix, sizeof text - prefix, fmt, ap);
    va_end(ap);
  }
  if (!push(text)) dropped_.fetch_add(1, std::memory_order_relaxed);
}

void AlgsLogs::putLine(char* text, const char* path, const char* func, int line, const char* body) {
  const std::size_t prefix = putPrefix(text, path, func, line);
  if (body == nullptr) return;
  // The body is cut to what fits after the prefix; e.g. a 40-character prefix leaves
  // kAlgsInfoMaxChars − 40.
  const std::size_t take = strnlen(body, kAlgsInfoMaxChars - prefix);
  std::memcpy(text + prefix, body, take);
  text[prefix + take] = '\0';
}

void AlgsLogs::InfoText(const char* path, const char* func, int line, const char* body) {
  char text[kAlgsInfoMaxChars + 1];
  putLine(text, path, func, line, body);
  if (!push(text)) dropped_.fetch_add(1, std::memory_order_relaxed);
}

void AlgsLogs::makeLater(const AlgsLaterLine& line, char* text) {
  char body[kKernelLogLineSize];
  body[0] = '\0';
  // Runs on the sender for a queued line, or on the caller when InfoLater could not queue it.
  if (line.make != nullptr) line.make(line, body, sizeof body);
  if (line.sinkAt != nullptr) {
    const KernelLogSite site{line.file != nullptr ? line.file : line.path, line.func, line.at};
    line.sinkAt(body, &site);
  } else if (line.sink != nullptr) {
    line.sink(body);
  }
  putLine(text, line.path, line.func, line.at, body);
}

void AlgsLogs::InfoLater(const AlgsLaterLine& given) {
  AlgsLaterLine line = given;
  // The sinks are taken at call time, so a line made later still goes to the interface present
  // when it was logged.
  line.sink = gp_core_interface_inst != nullptr ? gp_core_interface_inst->log : nullptr;
  line.sinkAt = gp_core_interface_inst != nullptr ? KernelLogAtSink() : nullptr;
  // Lines are deferred only while the sender runs; otherwise, or with the ring full, the text is
  // made at once and pushed, and may still be dropped.
  if (sending_.load(std::memory_order_acquire) && push(nullptr, &line)) return;
  char text[kAlgsInfoMaxChars + 1];
  makeLater(line, text);
  if (!push(text)) dropped_.fetch_add(1, std::memory_order_relaxed);
}

bool AlgsLogs::push(const char* text, const AlgsLaterLine* later) {
  std::uint64_t position = head_.load(std::memory_order_relaxed);
  for (;;) {
    Line& line = ring_[position % kRingLines];
    const std::uint64_t sequence = line.sequence.load(std::memory_order_acquire);
    if (sequence == position) {
      // On failure the exchange reloads position, and the loop retries with it.
      if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        line.later = later != nullptr;
        if (later != nullptr) {
          line.values = *later;
        } else {
          const std::size_t n = strnlen(text, sizeof line.text - 1);
          std::memcpy(line.text, text, n);
          line.text[n] = '\0';
        }
        line.sequence.store(position + 1, std::memory_order_release);
        return true;
      }
    } else if (sequence < position) {
      return false;  // full: the sender has not taken this cell's last line yet
    } else {
      // Another producer took this position; reload the head and retry.
      position = head_.load(std::memory_order_relaxed);
    }
  }
}

bool AlgsLogs::pop(char* text) {
  Line& line = ring_[tail_ % kRingLines];
  // pop runs only in runSender, so tail_ has a single reader and writer.
  if (line.sequence.load(std::memory_order_acquire) != tail_ + 1) return false;
  if (line.later) {
    makeLater(line.values, text);
  } else {
    std::memcpy(text, line.text, sizeof line.text);
  }
  // Frees the cell for the producer one lap on; e.g. with 64 cells, cell 3 freed at tail 3 waits
  // for position 67.
  line.sequence.store(tail_ + kRingLines, std::memory_order_release);
  ++tail_;
  return true;
}

void AlgsLogs::send(std::string_view text) {
  const std::size_t length = std::min(text.size(), sizeof slots_[0].text);
  for (int k = 0; k < kInfoSlots; ++k) {
    Slot& slot = slots_[k];
    if (slot.id == -1) continue;
    std::memset(slot.text, 0, sizeof slot.text);
    std::memcpy(slot.text, text.data(), length);
    slot.type = 1;
    // IPC_NOWAIT drops the message on a full queue instead of blocking the sender; the whole
    // zero-padded buffer is sent.
    msgsnd(slot.id, &slot.type, sizeof slot.text, IPC_NOWAIT);
  }
}

void AlgsLogs::runSender() {
  using Clock = zelor::log::InterleavedRepeats<16, kAlgsInfoMaxChars + 1>::Clock;
  const auto sendLine = [this](std::string_view line) { send(line); };
  char text[kAlgsInfoMaxChars + 1];
  repeats_.setSummaryEnd("\r\n");
  sending_.store(true, std::memory_order_release);
  while (!stop_.load()) {
    while (pop(text)) {
      repeats_.accept(std::string_view(text, strnlen(text, kAlgsInfoMaxChars)), Clock::now(), sendLine);
      // Lets Flush see how far the ring has been consumed.
      sent_.store(tail_, std::memory_order_release);
    }
    const std::uint64_t asked = drainsAsked_.load(std::memory_order_acquire);
    if (asked != drainsDone_.load(std::memory_order_relaxed)) {
      repeats_.drain(Clock::now(), sendLine);
      drainsDone_.store(asked, std::memory_order_release);
    } else {
      repeats_.flush(Clock::now(), sendLine);
    }
    std::this_thread::sleep_for(kSendPeriod);
  }
  // Cleared before the last pops, so later InfoLater calls make their text themselves.
  sending_.store(false, std::memory_order_release);
  while (pop(text)) repeats_.accept(std::string_view(text, strnlen(text, kAlgsInfoMaxChars)), Clock::now(), sendLine);
  sent_.store(tail_, std::memory_order_release);
  repeats_.drain(Clock::now(), sendLine);
}

bool AlgsLogs::Flush() {
  // Lines claimed but not yet published count as given: wait for them too.
  const std::uint64_t given = head_.load();
  // The sender stores the request count it saw when draining, which settles concurrent Flush calls
  // together.
  const std::uint64_t drain = drainsAsked_.fetch_add(1) + 1;
  const auto deadline = std::chrono::steady_clock::now() + kFlushLimit;
  while (sent_.load(std::memory_order_acquire) < given || drainsDone_.load(std::memory_order_acquire) < drain) {
    if (!sender_.joinable() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// -1 for a slot out of range or not opened.
int AlgsLogs::QueueId(int slot) const { return slot >= 0 && slot < kAlgsLogSlots ? slots_[slot].id : -1; }
