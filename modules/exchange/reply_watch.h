#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "lib/common/protocol/queue_message.h"

namespace interface {

// The time-out of a receive that blocks on the reply queue. An exchange arms
// the watch with its sequence number and deadline before it blocks; when the
// deadline passes while it is still armed, the watch puts a wake-up message
// of that sequence number on the queue, and the blocked receive returns with
// it. The watch's thread sleeps until the earliest deadline it was given and
// is only woken when it had nothing to watch, so a stream of exchanges costs
// it one wake-up per time-out period, not one per exchange.
class ReplyWatch {
 public:
  using Clock = std::chrono::steady_clock;

  void arm(int msq, long sequence, Clock::time_point deadline);
  void disarm();
  // Ends the watch's thread (the next arm starts it again): for a program
  // that joins every thread before it exits, once its exchanges are over.
  void stop();

  // Whether a message taken from the reply queue is a wake-up, not a reply.
  static bool isWakeUp(const QueueMessage& message);
  static void markWakeUp(QueueMessage& message);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool stopping_ = false;
  bool armed_ = false;
  bool idle_ = false;
  int msq_ = -1;
  long sequence_ = 0;
  Clock::time_point deadline_{};
};

}  // namespace interface
