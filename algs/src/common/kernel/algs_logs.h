#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>

#include "algs/src/common/kernel/core_interface.h"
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
//
// A command handler that answers a read between two cycles may leave the
// making of its lines to the sender (InfoLater): the values are copied into
// the ring and the sender writes the text, hands it to the data server's log
// as KernelLogText does, then queues it. Without a sender, or with the ring
// full, the line is made at once.

// A line whose text the sender makes: `make` writes the body (as the handler
// would have logged it, line end included) from the pattern and values.
struct AlgsLaterLine {
  void (*make)(const AlgsLaterLine& line, char* out, std::size_t size) = nullptr;
  // The data server's log callbacks when the line was given: its table may be
  // gone by the time the sender makes the line, the callbacks stay.
  void (*sink)(const char* text) = nullptr;
  void (*sinkAt)(const char* text, const KernelLogSite* site) = nullptr;
  const char* path = nullptr;
  const char* file = nullptr;  // the source file, for the data server's log
  const char* func = nullptr;
  int at = 0;
  const char* pattern = nullptr;  // static text
  const char* text = nullptr;     // static text, for a pattern that takes one
  double values[4] = {};
};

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
  void Info(const char* path, const char* func, int line, const char* fmt, ...) __attribute__((format(printf, 5, 6)));
  // The same line for a text already formatted: no printf on the way.
  void InfoText(const char* path, const char* func, int line, const char* text);
  // The line for the data server's log and for the queues, made by the sender
  // in the order of the ring; made here when no sender runs or the ring is full.
  void InfoLater(const AlgsLaterLine& line);

  // The slot's queue id, -1 while closed.
  int QueueId(int slot) const;

  // Waits (up to 2 s) until every line given so far has been handed to the
  // queues, the counts of repeats held back included; false on time-out.
  // Never from the cycle.
  bool Flush();
  // Lines dropped because the ring was full.
  std::uint64_t DroppedLines() const { return dropped_.load(std::memory_order_relaxed); }

  // A read polled without pause logs a few lines every 20 us or so: the ring
  // holds what comes between two rounds of the sender.
  static constexpr int kRingLines = 1024;

 private:
  AlgsLogs();
  ~AlgsLogs();

  // One ring cell: `sequence` says whose turn it is (bounded multi-producer
  // queue: a producer claims a cell by its position, then publishes it).
  struct Line {
    std::atomic<std::uint64_t> sequence{0};
    bool later = false;
    AlgsLaterLine values;
    char text[kAlgsInfoMaxChars + 1] = {};
  };
  // Writes the "[INFO][path@func()#line] " prefix; its length, cut to fit.
  static std::size_t putPrefix(char* text, const char* path, const char* func, int line);
  // The prefixed line of a body, into `text` (kAlgsInfoMaxChars + 1 bytes).
  static void putLine(char* text, const char* path, const char* func, int line, const char* body);
  // Makes a later line's body, hands it to the data server's log and writes
  // its prefixed line into `text`.
  static void makeLater(const AlgsLaterLine& line, char* text);
  bool push(const char* text, const AlgsLaterLine* later = nullptr);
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
  std::atomic<bool> sending_{false};  // the sender runs
  // The sender's only.
  zelor::log::InterleavedRepeats<16, kAlgsInfoMaxChars + 1> repeats_;
  std::thread sender_;
};

#define ALGS_INFO(path, fmt, ...) AlgsLogs::Instance().Info(path, __func__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define ALGS_INFO_TEXT(path, text) AlgsLogs::Instance().InfoText(path, __func__, __LINE__, text)
