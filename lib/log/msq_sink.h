#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace spdlog::sinks {

// Sends every formatted line as one message into its channel's System V queue,
// never waiting: a full queue drops the line. The sink's mutex keeps threads
// logging on one channel from sharing the formatter and the message at once.
class msq_sink final : public base_sink<std::mutex> {
 public:
  explicit msq_sink(int channel);

  int queueId() const { return msq_; }

  // For a sink written by a thread of its own, off every caller's road: a
  // line that finds the queue full waits up to `limit` for the reader to make
  // room, rather than being dropped at once. A wait that ends without room
  // marks the reader away: later lines are dropped at once again until one
  // finds room. 0 (the default) never waits.
  void wait_for_room(std::chrono::microseconds limit) { roomWaitUs_ = limit.count(); }

 protected:
  void sink_it_(const details::log_msg& msg) override;
  void flush_() override {}

 private:
  void send(const char* text, std::size_t size);

  int msq_ = -1;
  std::atomic<std::int64_t> roomWaitUs_{0};
  bool readerAway_ = false;
};

}  // namespace spdlog::sinks
