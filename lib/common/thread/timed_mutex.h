#pragma once

// A mutex with the interface of std::timed_mutex whose timed waits poll
// try_lock with short sleeps. Every lock it takes goes through
// pthread_mutex_lock or pthread_mutex_trylock, which the race checker sees;
// std::timed_mutex waits in pthread_mutex_clocklock, which it does not (the
// locks, and the order they give, are then invisible to it). The polling
// costs at most one sleep step of latency after the holder unlocks.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace zelor::common::thread {

class TimedMutex {
 public:
  // Longest sleep between two attempts of a timed wait.
  static constexpr std::chrono::microseconds kPollStep{200};

  TimedMutex() = default;
  TimedMutex(const TimedMutex&) = delete;
  TimedMutex& operator=(const TimedMutex&) = delete;

  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout) {
    return try_lock_until(std::chrono::steady_clock::now() + timeout);
  }

  // One attempt at least, even with a deadline already passed.
  template <class Clock, class Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    for (;;) {
      if (mutex_.try_lock()) return true;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
      std::this_thread::sleep_for(std::clamp(left, std::chrono::microseconds{1}, kPollStep));
    }
  }

 private:
  std::mutex mutex_;
};

}  // namespace zelor::common::thread
