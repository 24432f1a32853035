// Pinning a thread to one CPU, a refused pin that leaves it running, and the
// choice of the CPU within the process's processors.
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/thread/cpu_pinning.h"
#include "tests/harness/stdout_capture.h"

namespace ZELOR_TEST_UNIT {

cpu_set_t affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  return set;
}

unsigned lowestAllowedCpu() {
  const cpu_set_t set = affinity();
  for (unsigned c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) return c;
  return 0;
}

TEST(CpuPinning, PinsTheCallingThreadOnly) {
  const unsigned cpu = lowestAllowedCpu();  // 0 wherever CPU 0 is ours
  const cpu_set_t start = affinity();
  const int before = CPU_COUNT(&start);
  std::thread([cpu] {
    zelor::test::StdoutCapture out;
    set_thread_to_cpu(cpu);
    const std::string printed = out.finish();
    const cpu_set_t set = affinity();
    EXPECT_EQ(CPU_COUNT(&set), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &set));
    EXPECT_EQ(printed, "") << "a pin that works prints nothing";
  }).join();
  const cpu_set_t mine = affinity();
  EXPECT_EQ(CPU_COUNT(&mine), before) << "the caller's other threads are not moved";
}

TEST(CpuPinning, CpuBeyondTheSetIsRefusedAndThreadKeepsItsCpus) {
  std::thread([] {
    const cpu_set_t before = affinity();
    zelor::test::StdoutCapture out;
    set_thread_to_cpu(1024);
    const std::string text = out.finish();
    EXPECT_NE(text.find("[ERROR|set_thread_to_cpu@"), std::string::npos) << text;
    EXPECT_NE(text.find("] set thread affinity failed\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("get thread affinity failed"), std::string::npos) << text;
    const cpu_set_t after = affinity();
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
  }).join();
}

cpu_set_t maskOf(std::initializer_list<unsigned> cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned c : cpus) CPU_SET(c, &set);
  return set;
}

TEST(CpuWithinMask, IndexPicksTheMasksProcessorsInOrderAndWrapsRound) {
  struct Case {
    std::vector<unsigned> mask;
    unsigned index;
    unsigned cpu;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, 0, 0},          // the whole board: the design's numbers
      {{0, 1, 2, 3}, 1, 1},
      {{2, 3, 5}, 0, 2},             // taskset -c 2,3,5
      {{2, 3, 5}, 1, 3},
      {{2, 3, 5}, 2, 5},
      {{2, 3, 5}, 3, 2},             // fewer processors than the index: round
      {{6}, 0, 6},                   // one processor: everything on it
      {{6}, 1, 6},
      {{0, 1, 2, 3, 4, 5, 6, 7}, 9, 1},
      {{1023}, 0, 1023},             // the last CPU a set can hold
      {{}, 1, 1},                    // unknown mask: the design's number
  };
  for (const Case& c : cases) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu : c.mask) CPU_SET(cpu, &set);
    std::string shown;
    for (unsigned cpu : c.mask) shown += std::to_string(cpu) + " ";
    EXPECT_EQ(zelor::common::thread::cpuWithinMask(c.index, set), c.cpu) << "mask {" << shown << "} index " << c.index;
  }
}

// Sets or clears the switch for one test and puts back what was there.
class PinWithinMaskSwitch {
 public:
  explicit PinWithinMaskSwitch(const char* value) {
    const char* old = std::getenv(zelor::common::thread::kPinWithinMaskVariable);
    if (old != nullptr) saved_ = old;
    had_ = old != nullptr;
    if (value != nullptr) {
      setenv(zelor::common::thread::kPinWithinMaskVariable, value, 1);
    } else {
      unsetenv(zelor::common::thread::kPinWithinMaskVariable);
    }
  }
  ~PinWithinMaskSwitch() {
    if (had_) {
      setenv(zelor::common::thread::kPinWithinMaskVariable, saved_.c_str(), 1);
    } else {
      unsetenv(zelor::common::thread::kPinWithinMaskVariable);
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(PlacedCpu, DesignNumbersUnlessTheSwitchIsOne) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes", "11"}) {
    PinWithinMaskSwitch pinWithin(value);
    for (unsigned design : {0u, 1u, 5u})
      EXPECT_EQ(zelor::common::thread::placedCpu(design), design) << (value ? value : "unset");
  }
}

TEST(PlacedCpu, WithTheSwitchTheDesignNumberCountsInTheStartingMask) {
  PinWithinMaskSwitch pinWithin("1");
  const cpu_set_t start = affinity();
  ASSERT_TRUE(CPU_EQUAL(&start, &zelor::common::thread::startingProcessors()))
      << "the processors the test program started with";
  for (unsigned design : {0u, 1u, 2u}) {
    const unsigned cpu = zelor::common::thread::placedCpu(design);
    EXPECT_TRUE(CPU_ISSET(cpu, &start)) << design;
    EXPECT_EQ(cpu, zelor::common::thread::cpuWithinMask(design, start)) << design;
  }
  // A thread pinned with it lands on the mask's second processor, and the
  // main thread pinning itself later does not change what the next one gets.
  const unsigned second = zelor::common::thread::placedCpu(1);
  std::thread([second] {
    set_thread_to_cpu(zelor::common::thread::placedCpu(1));
    const cpu_set_t set = affinity();
    EXPECT_EQ(CPU_COUNT(&set), 1);
    EXPECT_TRUE(CPU_ISSET(second, &set));
  }).join();
  const cpu_set_t firstOnly = maskOf({lowestAllowedCpu()});
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof firstOnly, &firstOnly), 0);
  const unsigned afterPin = zelor::common::thread::placedCpu(1);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof start, &start), 0);
  EXPECT_EQ(afterPin, second);
}

}  // namespace ZELOR_TEST_UNIT
