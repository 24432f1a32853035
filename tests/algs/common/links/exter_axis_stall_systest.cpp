// A slide-rail driver that stalls while it holds the status semaphore must not
// hold up the control cycle: every status getter returns at once with the
// last status read, the semaphore is tried at most once per cycle and ever
// more rarely while it stays held, the misses are logged once per stall, and
// the fresh status is read again within a few cycles after the driver lets
// go.
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/common/links/exter_axis_rtu.h"
#include "tests/harness/fork_child.h"
#include "tests/algs/support/core_standin.h"
#include "tests/algs/support/fake_slide_driver.h"
#include "tests/algs/support/slide_link_online.h"
#include "tests/algs/support/stalled_slide_driver.h"

namespace ZELOR_TEST_UNIT {

using namespace ExterAxisRTU;
using namespace std::chrono_literals;
using zelor::test::FakeSlideDriver;

ExterAxisStatus statusA() {
  ExterAxisStatus s{};
  s.cmdIndex = 0;
  s.statusWord = kStateReady;
  s.alarmCode = 0x11;
  s.alarmFlags = 0x22;
  s.position = 12.5f;
  s.reachedIndex = 0;
  s.stopState = 1;
  return s;
}

// Every getter, with what it reports for a status.
struct Getter {
  const char* name;
  std::function<int(std::string&)> call;  // fills a printable value
};

std::vector<Getter> getters() {
  return {
      {"getPosition",
       [](std::string& v) {
         float p = 0;
         const int rc = getPosition(&p);
         v = std::to_string(p);
         return rc;
       }},
      {"getStopState",
       [](std::string& v) {
         bool s = false;
         const int rc = getStopState(&s);
         v = s ? "stopped" : "moving";
         return rc;
       }},
      {"getAlarm",
       [](std::string& v) {
         std::uint16_t w[2] = {};
         const int rc = getAlarm(w);
         v = std::to_string(w[0]) + "," + std::to_string(w[1]);
         return rc;
       }},
      {"getReady",
       [](std::string& v) {
         int r = -1;
         const int rc = getReady(&r);
         v = std::to_string(r);
         return rc;
       }},
      {"getCmdIndex",
       [](std::string& v) {
         std::uint32_t i = 0;
         const int rc = getCmdIndex(&i);
         v = std::to_string(i);
         return rc;
       }},
      {"getCmdAllDone",
       [](std::string& v) {
         bool d = false;
         const int rc = getCmdAllDone(&d);
         v = d ? "done" : "busy";
         return rc;
       }},
  };
}

// The values every getter reports for the status now in the memory, read
// in a cycle of their own.
std::vector<std::string> readAll() {
  zelor::test::nextCycle();
  std::vector<std::string> values;
  for (const Getter& g : getters()) {
    std::string v;
    EXPECT_EQ(g.call(v), 0) << g.name;
    values.push_back(v);
  }
  return values;
}

size_t countContaining(const std::vector<std::string>& lines, const std::string& what) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; }));
}

// Context switches of the calling thread: voluntary ones mean it waited.
struct Switches {
  long voluntary;
  long involuntary;
};

Switches switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// The getters run at a real-time priority, as the control cycle does, where
// the system allows it; other load on the machine then cannot stretch a call.
class RealTimeThread {
 public:
  RealTimeThread() {
    pthread_getschedparam(pthread_self(), &policy_, &saved_);
    sched_param rt{};
    rt.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt);
  }
  ~RealTimeThread() { pthread_setschedparam(pthread_self(), policy_, &saved_); }

 private:
  int policy_ = SCHED_OTHER;
  sched_param saved_{};
};

TEST(ExterAxisStall, GettersAnswerAtOnceWithTheLastStatusWhileTheDriverHoldsTheSemaphore) {
  zelor::test::CoreStandIn core;
  ASSERT_EQ(Init(), 0) << "the link's objects at set-up";
  FakeSlideDriver driver;
  ASSERT_TRUE(driver.opened()) << "the driver finds the objects right after set-up";
  ASSERT_TRUE(zelor::test::setSlideDriverOnline(true));
  driver.writeStatus(statusA());
  const std::vector<std::string> valuesA = readAll();
  std::uint32_t missesBefore = exterAxisRTU::instance().statusMisses();
  RealTimeThread realTime;

  for (int stall = 1; stall <= 2; ++stall) {
    SCOPED_TRACE("stall " + std::to_string(stall));
    if (stall == 2) {
      // Back to A between the stalls, read while free.
      driver.writeStatus(statusA());
      ASSERT_EQ(readAll(), valuesA);
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const auto hold = stall == 1 ? 2000ms : 300ms;
    const pid_t child = zelor::test::SpawnStalledDriver(hold, ready[1]);
    ASSERT_GT(child, 0) << "the stand-in driver did not start";
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the stand-in never took the semaphore";
    close(ready[0]);
    const auto held = std::chrono::steady_clock::now();

    // Call the getters over and over for most of the stall; time each call.
    // A call that waited shows a voluntary context switch; one that the
    // system merely preempted shows an involuntary one, and only such a call
    // may exceed the bound.
    std::chrono::nanoseconds slowest{0};
    std::string slowestName;
    int calls = 0;
    std::uint32_t cycles = 0;
    int waited = 0;
    const std::vector<Getter> all = getters();
    while (std::chrono::steady_clock::now() - held < hold - 100ms) {
      zelor::test::nextCycle();
      ++cycles;
      for (size_t i = 0; i < all.size(); ++i) {
        std::string v;
        const Switches before = switches();
        const auto start = std::chrono::steady_clock::now();
        const int rc = all[i].call(v);
        const auto took = std::chrono::steady_clock::now() - start;
        const Switches after = switches();
        ++calls;
        if (after.voluntary != before.voluntary) ++waited;
        if (took > slowest && after.involuntary == before.involuntary) {
          slowest = took;
          slowestName = std::string(all[i].name) + " call " + std::to_string(calls);
        }
        EXPECT_EQ(rc, 0) << all[i].name;
        EXPECT_EQ(v, valuesA[i]) << all[i].name << ": not the last status read";
        if (v != valuesA[i]) break;
      }
      std::this_thread::sleep_for(4ms);  // one control period
    }
    EXPECT_EQ(waited, 0) << "getter calls that waited";
    // Waiting shows as a voluntary switch (above). Wall time under a loaded,
    // sanitized run is no speed measure: the bound only has to lie far below
    // the hold, which a call that waited for the driver would reach.
    EXPECT_LT(slowest, 100ms) << "slowest getter " << slowestName << " took "
                            << std::chrono::duration_cast<std::chrono::microseconds>(slowest).count() << " us";
    EXPECT_GT(calls, 6) << "the getters were not called during the stall";
    EXPECT_EQ(countContaining(core.logs, "[ExterAxisRTU] status semaphore held by the driver"),
              static_cast<size_t>(stall))
        << "one log line per stall, not per call";
    // At most one try of the semaphore per cycle, however many getters the
    // cycle calls; after the first few, one in kMaxBusyGapCycles cycles.
    const std::uint32_t misses = exterAxisRTU::instance().statusMisses() - missesBefore;
    EXPECT_GE(misses, cycles / exterAxisRTU::kMaxBusyGapCycles) << cycles << " cycles";
    EXPECT_LE(misses, cycles / exterAxisRTU::kMaxBusyGapCycles + 4) << cycles << " cycles";
    missesBefore = exterAxisRTU::instance().statusMisses();

    EXPECT_EQ(zelor::test::waitExit(child), 0) << "the stand-in driver failed";
    // The driver has let go: within the longest gap between tries, the
    // getters see what it wrote.
    for (std::uint32_t cycle = 0; cycle < exterAxisRTU::kMaxBusyGapCycles; ++cycle) {
      zelor::test::nextCycle();
      float position = 0.0f;
      if (getPosition(&position) == 0 && position == -3.25f) break;
    }
    std::vector<std::string> valuesB;
    for (const Getter& g : all) {
      std::string v;
      EXPECT_EQ(g.call(v), 0) << g.name;
      valuesB.push_back(v);
    }
    EXPECT_EQ(valuesB[0], std::to_string(-3.25f));
    EXPECT_EQ(valuesB[1], "moving");
    EXPECT_EQ(valuesB[2], "51,68");
    EXPECT_EQ(valuesB[3], "0");
    EXPECT_EQ(valuesB[4], "77");
  }
  EXPECT_TRUE(zelor::test::setSlideDriverOnline(false));
}

// While offline, an alarm clear that finds the semaphore held leaves the
// memory alone (writing beside the holder could tear its status) and still
// returns at once; with the semaphore free it clears the alarm words in place.
TEST(ExterAxisStall, OfflineAlarmClearNeverWaitsForAHeldSemaphore) {
  zelor::test::CoreStandIn core;
  ASSERT_EQ(Init(), 0);
  FakeSlideDriver driver;
  ASSERT_TRUE(driver.opened());
  RealTimeThread realTime;
  unsigned char bytes[sizeof(ExterAxisStatus)];
  ExterAxisStatus now{};
  std::uint32_t index = 0;

  driver.writeStatus(zelor::test::StalledDriverStatus());
  zelor::test::nextCycle();
  EXPECT_EQ(clearAlarm(&index), -1);
  driver.readBytes(bytes);
  std::memcpy(&now, bytes, sizeof now);
  EXPECT_EQ(now.alarmCode, 0) << "the free memory was not cleared";
  EXPECT_EQ(now.alarmFlags, 0);
  EXPECT_EQ(now.cmdIndex, 77u) << "the other status bytes stay";

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = zelor::test::SpawnStalledDriver(500ms, ready[1]);
  ASSERT_GT(child, 0) << "the stand-in driver did not start";
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  const Switches before = switches();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(clearAlarm(&index), -1);
  const auto took = std::chrono::steady_clock::now() - start;
  const Switches after = switches();
  EXPECT_EQ(after.voluntary, before.voluntary) << "the clear waited";
  if (after.involuntary == before.involuntary) {
    EXPECT_LT(took, 100ms);
  }
  EXPECT_EQ(index, 0xFFFFFFFFu);
  ASSERT_EQ(zelor::test::waitExit(child), 0);
  driver.readBytes(bytes);
  std::memcpy(&now, bytes, sizeof now);
  EXPECT_EQ(now.alarmCode, 0x33) << "the held memory was written";
  EXPECT_EQ(now.alarmFlags, 0x44);
  EXPECT_EQ(countContaining(core.logs, "[ExterAxisRTU] status semaphore held by the driver"), 1u);
}

}  // namespace ZELOR_TEST_UNIT
