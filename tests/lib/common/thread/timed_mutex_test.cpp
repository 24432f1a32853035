// The polling timed mutex: exclusion, timed waits that end at their deadline
// while the mutex stays held and succeed once it is released.
#include "lib/common/thread/timed_mutex.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

using zelor::common::thread::TimedMutex;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Holds the mutex on its own thread until release() is called.
class Holder {
 public:
  explicit Holder(TimedMutex& mutex) {
    std::future<void> isHeld = held_.get_future();
    std::future<void> released = release_.get_future();
    thread_ = std::thread([&mutex, this, released = std::move(released)] {
      std::lock_guard<TimedMutex> lock(mutex);
      held_.set_value();
      released.wait();
    });
    isHeld.wait();
  }
  ~Holder() {
    release();
    thread_.join();
  }
  void release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> held_;
  std::promise<void> release_;
  bool released_ = false;
  std::thread thread_;
};

TEST(TimedMutex, TimedWaitsOnAHeldMutexFailNoEarlierThanTheirDeadline) {
  TimedMutex mutex;
  Holder holder(mutex);

  EXPECT_FALSE(mutex.try_lock());
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(mutex.try_lock_for(40ms));
  EXPECT_GE(Clock::now() - start, 40ms) << "the wait gave up before its time-out";

  const Clock::time_point deadline = Clock::now() + 25ms;
  EXPECT_FALSE(mutex.try_lock_until(deadline));
  EXPECT_GE(Clock::now(), deadline);

  // A passed deadline or a zero time-out still fails at once, not after a wait.
  EXPECT_FALSE(mutex.try_lock_for(0ms));
  EXPECT_FALSE(mutex.try_lock_until(Clock::now() - 1s));

  // As the guard of std::unique_lock.
  std::unique_lock<TimedMutex> lock(mutex, 10ms);
  EXPECT_FALSE(lock.owns_lock());
}

TEST(TimedMutex, ATimedWaitTakesTheMutexOnceItsHolderReleasesIt) {
  TimedMutex mutex;
  // Free: taken at once, even with a passed deadline.
  ASSERT_TRUE(mutex.try_lock_until(Clock::now() - 1s));
  mutex.unlock();

  Holder holder(mutex);
  std::atomic<bool> waiting{false};
  std::future<bool> taken = std::async(std::launch::async, [&] {
    waiting = true;
    std::unique_lock<TimedMutex> lock(mutex, 10s);
    // Held by this thread now: nobody else gets it.
    const bool excluded = lock.owns_lock() && std::async(std::launch::async, [&] { return !mutex.try_lock(); }).get();
    return lock.owns_lock() && excluded;
  });
  while (!waiting) std::this_thread::yield();
  holder.release();
  ASSERT_EQ(taken.wait_for(5s), std::future_status::ready) << "the waiter did not take the released mutex";
  EXPECT_TRUE(taken.get());
  // Released again by the waiter's guard.
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

TEST(TimedMutex, ThreadsCountingUnderTimedLocksLoseNoIncrement) {
  TimedMutex mutex;
  long counter = 0;
  std::atomic<int> timedOut{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 2 == 0) {
          std::lock_guard<TimedMutex> lock(mutex);
          ++counter;
        } else if (mutex.try_lock_for(10s)) {
          ++counter;
          mutex.unlock();
        } else {
          ++timedOut;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(timedOut, 0);
  EXPECT_EQ(counter, 8000);
}

}  // namespace ZELOR_TEST_UNIT
