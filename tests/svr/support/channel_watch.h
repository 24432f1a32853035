#pragma once

// A log channel drained every few milliseconds on a thread of its own: the
// channel's queue holds only a few 2048-byte lines, and a test that waits on
// something else for a while would lose the lines logged meanwhile.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log_reader/log_queue_reader.h"

namespace zelor::test {

class ChannelWatch {
 public:
  explicit ChannelWatch(int channel) : channel_(channel), thread_([this] { run(); }) {}
  ~ChannelWatch() {
    running_ = false;
    thread_.join();
  }
  ChannelWatch(const ChannelWatch&) = delete;
  ChannelWatch& operator=(const ChannelWatch&) = delete;

  // Lines so far that contain `text`.
  int count(const std::string& text) {
    drain();
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& l : lines_) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout, int atLeast = 1) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (count(text) < atLeast) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  void drain() {
    // Under the lock: lines are kept in the order they were sent.
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& l : zelor::sim::drainLogChannel(channel_)) lines_.push_back(std::move(l));
  }
  void run() {
    while (running_) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  int channel_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace zelor::test
