/*
 * Times each cycle against the monotonic start tStart, keeps the largest cycle total and windowed
 * averages, and tracks the peak absolute torque per joint. StampStage fills elapsed during the
 * cycle. TimeStatistics then reads stamp 29 once per cycle and folds it into a window of DivCount
 * cycles. OffCycleStamps saves and restores the cycle's start and stamps around work done between
 * cycles. ResetTimeStatistics puts every counter back to its load value.
 */
#include "algs/src/common/kernel/cycle_timing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"

struct timespec tStart = {};
std::int32_t gAlgsMaxTime = 0;
float gAveAlgsTime = 0.0f;
std::int32_t DivCount = 5000;
double gMaxTorque[4] = {};

namespace {

// A stage list is logged only for a new maximum above 1.5 ms.
constexpr std::int32_t kStampLogThresholdUs = 1500;

// Cycles counted into the running window (starts at 1), their summed totals,
// the windows completed since load and the sum of their averages.
std::int32_t gWindowCycles = 1;
double gWindowSum = 0.0;
std::int32_t gWindowsDone = 0;
double gWindowAverageSum = 0.0;

}  // namespace

void CycleStartNow() { clock_gettime(CLOCK_MONOTONIC, &tStart); }

std::int32_t ElapsedSinceCycleStart() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // tv_sec is widened before the multiply, so seconds times 1e9 cannot overflow even where time_t
  // is 32-bit.
  const std::int64_t ns = (static_cast<std::int64_t>(now.tv_sec) - tStart.tv_sec) * 1000000000 +
                          (static_cast<std::int64_t>(now.tv_nsec) - tStart.tv_nsec);
  const std::int64_t us = ns / 1000;
  // Saturate: a stamp taken before the first cycle start must not wrap negative
  // and hide an overrun.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(us, 0, INT32_MAX));
}

void StampStage(int stage) {
  // A stage outside 0..29 is ignored rather than written past the array.
  if (stage < 0 || stage >= kStageStampCount) return;
  elapsed[stage] = ElapsedSinceCycleStart();
}

// The cycle's start and stamps are saved before the clock restarts, so stamps taken meanwhile
// measure from this packet's own start.
OffCycleStamps::OffCycleStamps() : cycleStart_(tStart) {
  std::copy(std::begin(elapsed), std::end(elapsed), std::begin(cycleStamps_));
  CycleStartNow();
}

OffCycleStamps::~OffCycleStamps() {
  // Restoring in the destructor lets the cycle's own stamp 29 still cover its full run once the
  // off-cycle work ends.
  tStart = cycleStart_;
  std::copy(std::begin(cycleStamps_), std::end(cycleStamps_), std::begin(elapsed));
}

void TimeStatistics() {
  const std::int32_t total = elapsed[kStageStampCount - 1];
  // gAlgsMaxTime only grows, so each stage list is logged at most once per new record.
  if (total > gAlgsMaxTime) {
    gAlgsMaxTime = total;
    if (total > kStampLogThresholdUs) {
      for (int i = 0; i < kStageStampCount; ++i) KernelLog("elapsed[%d] %ld\r\n", i, static_cast<long>(elapsed[i]));
    }
  }

  for (int j = 0; j < 4; ++j) {
    const double torque = std::fabs(gServoFeedBack[j].torque);
    if (torque > gMaxTorque[j]) gMaxTorque[j] = torque;
  }

  gWindowSum += total;
  // With gWindowCycles starting at 1, the window closes on the DivCount-th call, after exactly
  // DivCount totals are summed.
  if (gWindowCycles < DivCount) {
    ++gWindowCycles;
    return;
  }

  ++gWindowsDone;
  // Example: 5000 cycles summing 2,000,000 us give a window average of 400 us.
  const double windowAverage = gWindowSum / DivCount;
  gWindowAverageSum += windowAverage;
  // This is the mean of the window averages: windows of 400 and 420 us give 410 us.
  const double average = gWindowAverageSum / gWindowsDone;
  // In excitation mode 1 the report lines are left out, but the averages still update.
  if (gExcitMode != 1) {
    KernelLog("gMaxTorque %1.3f %1.3f %1.3f %1.3f\r\n", gMaxTorque[0], gMaxTorque[1], gMaxTorque[2], gMaxTorque[3]);
    KernelLog("TimeStatistics maxT: %ld us  AveT: %1.3f us CurAveT %1.3f us\r\n", static_cast<long>(gAlgsMaxTime),
              average, windowAverage);
  }
  // Only the window restarts; the maximum time and torque peaks carry over across windows.
  gWindowCycles = 1;
  gWindowSum = 0.0;
  gAveAlgsTime = static_cast<float>(average);
}

void ResetTimeStatistics() {
  gAlgsMaxTime = 0;
  gAveAlgsTime = 0.0f;
  for (double& t : gMaxTorque) t = 0.0;
  gWindowCycles = 1;
  gWindowSum = 0.0;
  gWindowsDone = 0;
  gWindowAverageSum = 0.0;
}
