#include "modules/exchange/fair_mutex.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

void pinTo(std::thread::native_handle_type thread, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(thread, sizeof set, &set);
}

// The scheduler state letter of one of this process's threads ('S' while it
// sleeps in a wait).
char threadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// The holder gives the mutex up and asks again at once, as a port running a
// multi-packet command does; the thread already waiting must go first. The
// two run on different processors, where a plain mutex lets the holder win
// again before the waiter has woken.
TEST(FairMutex, AWaitingThreadGoesBeforeTheHolderAsksAgain) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "needs two processors";
  cpu_set_t saved;
  pthread_getaffinity_np(pthread_self(), sizeof saved, &saved);
  pinTo(pthread_self(), 0);
  interface::FairMutex mutex;
  std::string order;
  std::atomic<pid_t> waiterTid{0};
  mutex.lock();
  std::thread waiter([&] {
    waiterTid = gettid();
    std::lock_guard lock(mutex);
    order.push_back('W');
  });
  pinTo(waiter.native_handle(), 1);
  // Asleep in the mutex's wait: it has taken its place in line.
  EXPECT_TRUE(zelor::test::waitFor([&] { return waiterTid != 0 && threadState(waiterTid) == 'S'; }, 10s));
  order.push_back('H');
  mutex.unlock();
  mutex.lock();
  order.push_back('H');
  mutex.unlock();
  waiter.join();
  pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
  EXPECT_EQ("HWH", order);
}

TEST(FairMutex, KeepsThreadsOutOfEachOther) {
  interface::FairMutex mutex;
  long counter = 0;  // unguarded but for the mutex
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard lock(mutex);
        ++counter;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(80000, counter);
}

}  // namespace ZELOR_TEST_UNIT
