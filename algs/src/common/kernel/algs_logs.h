#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>

#include "lib/log/interleaved_repeats.h"

// The kernel's own log queues: channels 8 to 11 of the logging channels.
// Information lines go to channels 8 and 9 without waiting; a queue that is
// not open or is full drops the line.
//
// Info runs inside the cycle: it formats the line into a fixed ring and
// makes no system call. A sender thread, started by Open, hands the lines to
// the queues (a message-queue send allocates in the system and can take far
// longer than the cycle allows on a busy machine). A full ring drops the line.
// The sender counts a line identical to one of the last few it sent instead of
// sending it again (several pollers of one command log the same line in turn).

inline constexpr int kAlgsLogSlots = 4;
inline constexpr int kAlgsLogFirstChannel = 8;
inline constexpr int kAlgsLogTextSize = 2048;
// Longest information line, prefix included.
inline constexpr int kAlgsInfoMaxChars = 254;
inline constexpr int kAlgsLogQueueBytes = 10240;

class AlgsLogs {
 public:
  static AlgsLogs& Instance();

  // Opens (creating when needed) the queue of each slot still closed and sets
  // its byte limit; a queue that cannot be opened leaves its slot closed.
  void Open();

  // "[INFO][path@func()#line] " followed by the formatted text.
  void Info(const char* path, const char* func, int line, const char* fmt, ...)
      __attribute__((format(printf, 5, 6)));

  // The slot's queue id, -1 while closed.
  int QueueId(int slot) const;

  // Waits (up to 2 s) until every line given so far has been handed to the
  // queues, the counts of repeats held back included; false on time-out.
  // Never from the cycle.
  bool Flush();
  // Lines dropped because the ring was full.
  std::uint64_t DroppedLines() const { return dropped_.load(std::memory_order_relaxed); }

  static constexpr int kRingLines = 64;

 private:
  AlgsLogs();
  ~AlgsLogs();

  // One ring cell: `sequence` says whose turn it is (bounded multi-producer
  // queue: a producer claims a cell by its position, then publishes it).
  struct Line {
    std::atomic<std::uint64_t> sequence{0};
    char text[kAlgsInfoMaxChars + 1] = {};
  };
  bool push(const char* text);
  bool pop(char* text);
  void send(std::string_view text);
  void runSender();

  // `type` and `text` form the message buffer handed to msgsnd.
  struct Slot {
    std::int32_t id = -1;
    long type = 1;
    char text[kAlgsLogTextSize] = {};
  };
  Slot slots_[kAlgsLogSlots];
  Line ring_[kRingLines];
  std::atomic<std::uint64_t> head_{0};  // next position to claim
  std::uint64_t tail_ = 0;              // next position to send (sender only)
  std::atomic<std::uint64_t> sent_{0};  // positions handed to the queues
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> drainsAsked_{0};
  std::atomic<std::uint64_t> drainsDone_{0};
  std::atomic<bool> stop_{false};
  // The sender's only.
  zelor::log::InterleavedRepeats<16, kAlgsInfoMaxChars + 1> repeats_;
  std::thread sender_;
};

#define ALGS_INFO(path, fmt, ...) AlgsLogs::Instance().Info(path, __func__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
