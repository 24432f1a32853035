#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace zelor::common::thread {

// A stop request that wakes a thread out of its pauses.
class StopSignal {
 public:
  void request() {
    {
      std::lock_guard lock(mutex_);
      requested_ = true;
    }
    wake_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    requested_ = false;
  }
  bool requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }
  // Waits d unless a stop is asked; false when it is.
  template <typename Rep, typename Period>
  bool pause(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, d, [this] { return requested_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
};

// One thread with its stop: started once, stopped and joined by stop() or
// by the destructor.
class StoppableThread {
 public:
  StoppableThread() = default;
  ~StoppableThread() { stop(); }
  StoppableThread(const StoppableThread&) = delete;
  StoppableThread& operator=(const StoppableThread&) = delete;

  // Runs body(signal) unless the thread runs already.
  template <typename Body>
  void start(Body body) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    signal_.reset();
    thread_ = std::thread([this, body = std::move(body)]() mutable { body(signal_); });
  }
  void stop() {
    std::lock_guard lock(mutex_);
    signal_.request();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  StopSignal signal_;
  std::thread thread_;
};

}  // namespace zelor::common::thread
