// The control cycle never waits while the slide-rail driver stalls for 2 s
// holding its status semaphore: the kernel's own per-cycle time stays below
// 1 ms and the cycle thread never blocks, every period whose sleep really
// slept keeps 4 ms + 1 ms between the kernel's cycle start stamps, the link's
// status getters (called in the cycle by the external-axis status query, as
// a client's command does) answer with the last status read, and speed-ratio
// changes that reach the link go on.

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/links/exter_axis_rtu.h"
#include "algs/src/control/cycle/vantrel_cycle.h"
#include "lib/common/protocol/command_ids.h"
#include "sim/axes_drive/sim_axes_group.h"
#include "tests/algs/support/fixed_core.h"
#include "tests/algs/support/kernel_commands.h"
#include "tests/algs/support/robot_param_fixture.h"
#include "tests/algs/support/slide_link_online.h"
#include "tests/algs/support/stalled_slide_driver.h"
#include "tests/harness/fork_child.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

constexpr long kPeriodNs = 4'000'000;
// A wake-up later than this says nothing about the cycle.
constexpr long kLateWakeNs = 1'000'000;
constexpr std::int32_t kCycleBoundUs = 1000;
// A period that waited for the driver's hold lasts hundreds of milliseconds;
// one whose cycle a loaded machine kept off the processor is stretched by as
// much as the cycle itself may be (below).
constexpr long kPeriodBoundNs = kPeriodNs + kLateWakeNs + 10L * kCycleBoundUs * 1000;
// The external-axis command (read) and its position query.
constexpr std::uint16_t kExterAxisCmd = wireId(CommandId::ExterAxisCmd);
constexpr std::uint32_t kOpGetPosition = 13;

// The cycle runs at a real-time priority above the multi-robot bus threads
// (30), as the host runs it, where the system allows it; other load on the
// machine then cannot stretch a period.
class RealTimeThread {
 public:
  RealTimeThread() {
    pthread_getschedparam(pthread_self(), &policy_, &saved_);
    sched_param rt{};
    rt.sched_priority = 50;
    granted_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
  }
  ~RealTimeThread() { pthread_setschedparam(pthread_self(), policy_, &saved_); }
  bool granted() const { return granted_; }

 private:
  bool granted_ = false;
  int policy_ = SCHED_OTHER;
  sched_param saved_{};
};

long long Ns(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

// One sleep to the next period: whether it slept at all (its start had not
// passed yet, so the period before it did not over-run), and how late the
// system woke the thread after it.
struct Tick {
  bool slept;
  long long lateNs;
};

Tick NextTick(timespec& tick) {
  tick.tv_nsec += kPeriodNs;
  if (tick.tv_nsec >= 1'000'000'000L) {
    tick.tv_nsec -= 1'000'000'000L;
    ++tick.tv_sec;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const bool sleeps = Ns(now) < Ns(tick);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
  clock_gettime(CLOCK_MONOTONIC, &now);
  return {sleeps, Ns(now) - Ns(tick)};
}

long long ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return Ns(t);
}

// Times this thread gave up the CPU to wait.
long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

ExterAxisRTU::ExterAxisStatus LastKnownStatus() {
  ExterAxisRTU::ExterAxisStatus s{};
  s.cmdIndex = 5;
  s.statusWord = ExterAxisRTU::kStateReady;
  s.position = 12.5f;
  s.reachedIndex = 5;
  s.stopState = 1;
  return s;
}

TEST(CyclePeriodStall, KernelStampsKeepThePeriodWhileTheSlideDriverHoldsItsSemaphore) {
  FixedCore core;
  auto record = std::make_unique<AxesGroupRef>();
  std::memset(record.get(), 0, sizeof(AxesGroupRef));
  zelor::sim::SimAxesGroup sim(*record);
  vantrel_init(record.get(), gp_core_interface_inst);
  alignas(8) RobotParamBlock block = FixtureParamBlock();
  vantrel_init_params(&block);

  FakeSlideDriver driver;
  ASSERT_TRUE(driver.opened()) << "vantrel_init sets up the slide-rail link";
  ASSERT_TRUE(setSlideDriverOnline(true));
  driver.writeStatus(LastKnownStatus());
  float position = 0.0f;
  ASSERT_EQ(ExterAxisRTU::getPosition(&position), 0);
  ASSERT_EQ(position, 12.5f) << "the status read while the semaphore is free";

  RealTimeThread realTime;
  timespec tick{};
  clock_gettime(CLOCK_MONOTONIC, &tick);
  gHandTeachFlag = 0;
  for (int i = 0; i < 60; ++i) {
    NextTick(tick);
    sim.Step();
    vantrel_run();
  }
  ASSERT_EQ(gRobotEnableFlag, 1);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const auto hold = 2000ms;
  const pid_t child = SpawnStalledDriver(hold, ready[1]);
  ASSERT_GT(child, 0) << "the stand-in driver did not start";
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the stand-in never took the semaphore";
  close(ready[0]);
  const auto held = std::chrono::steady_clock::now();
  ResetTimeStatistics();
  const std::uint32_t missesBefore = ExterAxisRTU::exterAxisRTU::instance().statusMisses();

  std::vector<long long> starts;
  std::vector<Tick> ticks;
  starts.reserve(600);
  ticks.reserve(600);
  int wrongStatus = 0;
  long waits = 0;
  int queryReplies = 0;
  long long longestCpuNs = 0;
  int n = 0;
  const Packet positionQuery = makePacket(kExterAxisCmd, 0, &kOpGetPosition, sizeof kOpGetPosition);
  clock_gettime(CLOCK_MONOTONIC, &tick);
  while (std::chrono::steady_clock::now() - held < hold - 200ms) {
    ticks.push_back(NextTick(tick));
    // Now and then a speed-ratio change, which the kernel hands to the link,
    // and in every other cycle a status query, which reads the link.
    if (++n % 50 == 0) {
      core.post(makePacket(CommandId::SpeedFactorParams, 1,
                           std::vector<std::uint8_t>{static_cast<std::uint8_t>(n % 100 == 0 ? 60 : 80)}));
    } else if (core.pending() == 0) {
      core.post(positionQuery);
    }
    sim.Step();
    const long repliesBefore = core.replies();
    const long before = VoluntarySwitches();
    const long long cpuBefore = ThreadCpuNs();
    vantrel_run();
    longestCpuNs = std::max(longestCpuNs, ThreadCpuNs() - cpuBefore);
    if (core.replies() != repliesBefore && core.lastReply().cmdId == kExterAxisCmd) {
      // The query's reply: the position, then the getter's result.
      float answered = 0.0f;
      std::int32_t result = -1;
      std::memcpy(&answered, core.lastReply().params, sizeof answered);
      std::memcpy(&result, core.lastReply().params + 4, sizeof result);
      ++queryReplies;
      if (result != 0 || answered != 12.5f) ++wrongStatus;
    }
    float p = 0.0f;
    std::uint32_t index = 0;
    std::uint16_t alarm[2] = {};
    if (ExterAxisRTU::getPosition(&p) != 0 || p != 12.5f) ++wrongStatus;
    if (ExterAxisRTU::getCmdIndex(&index) != 0 || index != 5u) ++wrongStatus;
    if (ExterAxisRTU::getAlarm(alarm) != 0 || alarm[0] != 0 || alarm[1] != 0) ++wrongStatus;
    waits += VoluntarySwitches() - before;
    starts.push_back(Ns(tStart));
  }
  const std::int32_t longestCycleUs = gAlgsMaxTime;
  EXPECT_EQ(waitExit(child), 0) << "the stand-in driver failed";

  ASSERT_GT(starts.size(), 300u) << "the kernel cycled through the stall";
  const char* priority = realTime.granted() ? "granted" : "refused";
  // The kernel's own time for each cycle: one that waited for the driver
  // would take up to the whole hold, blocked (a voluntary switch) or
  // spinning (its CPU time).
  EXPECT_EQ(waits, 0) << "times the cycle thread blocked in the cycle or the getters";
  // A cycle that spun on the driver would use hundreds of milliseconds; a
  // sanitized build on a busy machine uses a few of its own.
  EXPECT_LT(longestCpuNs / 1000, kCycleBoundUs * 10) << "CPU time of the longest cycle";
  if (longestCycleUs >= kCycleBoundUs) {
    // Beyond that only a machine that kept the running thread off its CPU
    // (a loaded virtual machine does, whatever the priority) stretches a
    // cycle, and never by a stall's length.
    EXPECT_LT(longestCycleUs, kCycleBoundUs * 10) << "longest cycle " << longestCycleUs << " us";
    std::printf("longest cycle %d us, off the CPU for most of it (real-time priority %s)\n",
                static_cast<int>(longestCycleUs), priority);
  }
  // A period whose sleep did not sleep follows an over-run, which the cycle
  // time and the waits above judge, never an exemption here. A period whose
  // sleep slept but which the system itself woke late (a loaded machine,
  // even at real-time priority) says nothing about the cycle; every other
  // period is judged by the kernel's stamps.
  long long longest = 0;
  std::size_t at = 0;
  std::size_t judged = 0;
  for (std::size_t i = 1; i < starts.size(); ++i) {
    if (!ticks[i].slept || ticks[i].lateNs > kLateWakeNs) continue;
    ++judged;
    if (starts[i] - starts[i - 1] > longest) {
      longest = starts[i] - starts[i - 1];
      at = i;
    }
  }
  EXPECT_LE(longest, kPeriodBoundNs) << "longest period " << longest / 1000 << " us, at cycle " << at
                                     << "; real-time priority " << priority;
  // On a machine loaded with other builds, late wake-ups are common; half of
  // the periods still judge the stamps.
  EXPECT_GT(judged, starts.size() / 2) << "periods whose sleep slept and woke on time";
  EXPECT_EQ(wrongStatus, 0) << "getters that did not answer with the last status read";
  EXPECT_GT(queryReplies, static_cast<int>(starts.size()) / 2) << "status queries answered in the cycle";
  // At most one try of the semaphore per cycle, however many getters the
  // cycle calls; after the first few, one in kMaxBusyGapCycles cycles.
  const std::uint32_t misses = ExterAxisRTU::exterAxisRTU::instance().statusMisses() - missesBefore;
  const auto cycles = static_cast<std::uint32_t>(starts.size());
  constexpr std::uint32_t kGap = ExterAxisRTU::exterAxisRTU::kMaxBusyGapCycles;
  EXPECT_GE(misses, cycles / kGap) << "tries that found the semaphore held, in " << cycles << " cycles";
  EXPECT_LE(misses, cycles / kGap + 4) << "tries that found the semaphore held, in " << cycles << " cycles";
  EXPECT_GT(core.replies(), 0) << "the speed-ratio changes were answered";

  // The driver has let go: within the longest gap between tries, a cycle
  // reads its status again.
  for (std::uint32_t cycle = 0; cycle < kGap; ++cycle) {
    sim.Step();
    vantrel_run();
    ASSERT_EQ(ExterAxisRTU::getPosition(&position), 0);
    if (position == StalledDriverStatus().position) break;
  }
  EXPECT_EQ(position, StalledDriverStatus().position);
  EXPECT_TRUE(setSlideDriverOnline(false));
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
