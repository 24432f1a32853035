// Full-circle planner. Targets: CirclePreDeal at most 15 µs (two pose checks,
// ten reach checks and one profile); CircleNewPlan at most 15 µs;
// CirclePreDealTemp at most 10 µs; Circle per cycle at most 1 µs alone and
// 2 µs blending into a line or an arc; two circles planned in one cycle at
// most 30 µs (0.75 % of the 4 ms period). Log lines are formatted and handed
// to a callback that drops them.
#include <cmath>
#include <cstring>

#include <benchmark/benchmark.h>

#include "algs/src/PTP/path/circle_geometry.h"
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/planners/circle/circle_planner.h"
#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/kinematics.h"

namespace {

// Benchmarks a circle planner's pre-planning, mid-move re-planning and per-cycle execution against
// fixed kernel globals. Each benchmark first calls setUpKernel, or planOnce, which calls it. The
// circle is planned with CirclePreDeal into the shared gPlanned, gEntry or gNext records. Re-plan
// and cycle benchmarks copy gPlanned into gEntry at each pass, so every pass starts from the same
// planned state. AlarmSysCheck is read only after the timed loop, so a refusal ends the benchmark
// with an error without adding to the measured time. The log callback hands each formatted line to
// DoNotOptimize, so the formatting is still done and counted.
core_interface gSilentCore = [] {
  core_interface table{};
  table.log = [](const char* text) { benchmark::DoNotOptimize(text); };
  return table;
}();

// The arm's joints at (300, 0, -50, 0), elbow j2 >= 0.
JointTheta startJoints() {
  const WCSPosition start{300, 0, -50, 0};
  const tagToolParams tool{};
  JointTheta joints{};
  InverseCalBase(&start, true, &joints, kCheckSingularity, &tool);
  return joints;
}

// Every benchmark starts here, so none depends on globals left over by another. The nine limits
// are copied as one block, and the kernel queues are reset before the start pose is placed.
void setUpKernel() {
  gp_core_interface_inst = &gSilentCore;
  gScaraMechPara[0] = 225.0;
  gScaraMechPara[1] = 175.0;
  const double limits[9] = {170, 150, 200, 360, -170, -150, -200, -360, 3};
  std::memcpy(gSoftLimitPara, limits, sizeof limits);
  gAccType = 1;
  gPeriodTime = 0.004;
  gSysParams.speedFactorRatio = 100.0f;
  InitKernelQueues();
  gPreDealPos = {};
  gPreDealPos.joint = startJoints();
  // The planner's start joints and the system's joint state now hold the same pose.
  std::memcpy(&gSysParams.joint, &gPreDealPos.joint, sizeof gPreDealPos.joint);
}

// Two turns from (300, 0, -50, 0) through (250, 50, -50, 0) to (200, 0, -50, 90).
PackedBaseCmd circle(std::uint8_t transition) {
  PackedBaseCmd cmd;
  std::memset(&cmd, 0, sizeof cmd);
  cmd.type = kPackedCircle;
  PackedCircleBody& body = cmd.body.circle;
  tagPTPParamsBlock params{};
  params.coordinate = {200, 200, 1000, 1000, 10000, 10000};
  params.common = {100, 100, 100, 100, 100, 100, 100, 100, 100};
  body.ptpParams = params;
  body.armOrientation = 1;
  body.transition = transition;
  body.cmd = {{250, 50, -50, 0}, {200, 0, -50, 90}, 2};
  return cmd;
}

PreDealData gPlanned;
PreDealData gEntry;
PreDealData gNext;

// CirclePreDeal is given no previous record. The command is stored in gPlanned after planning, so
// later benchmarks can pass gPlanned.packedCmd back to the re-planners.
void planOnce(std::uint8_t transition) {
  setUpKernel();
  PackedBaseCmd cmd = circle(transition);
  gPlanned = PreDealData{};
  gPlanned.transition = transition;
  gPlanned.motionType = 11;
  gPlanned.armOrientation = 1;
  CirclePreDeal(&cmd, nullptr, &gPlanned);
  gPlanned.packedCmd = cmd;
}

bool refused() { return AlarmSysCheck() != 0; }

void BM_CirclePreDeal(benchmark::State& state) {
  setUpKernel();
  PackedBaseCmd cmd = circle(0);
  const JointTheta start = gPreDealPos.joint;
  for (auto _ : state) {
    CycleStartNow();
    // The start joints are restored at each pass, so every timed call plans from the same pose.
    gPreDealPos.joint = start;
    CirclePreDeal(&cmd, nullptr, &gEntry);
    benchmark::DoNotOptimize(gEntry.trajPlan.tTotal);
  }
  if (refused()) state.SkipWithError("the circle was refused");
}
BENCHMARK(BM_CirclePreDeal);

void BM_TwoCirclesPlannedInOneCycle(benchmark::State& state) {
  setUpKernel();
  PackedBaseCmd cmd = circle(50);
  const JointTheta start = gPreDealPos.joint;
  for (auto _ : state) {
    CycleStartNow();
    gPreDealPos.joint = start;
    // Transition 50 is set before each call. The second call gets gEntry as its predecessor, so
    // the two circles are planned as a linked pair within one timed pass.
    gEntry.transition = 50;
    CirclePreDeal(&cmd, nullptr, &gEntry);
    gNext.transition = 50;
    CirclePreDeal(&cmd, &gEntry, &gNext);
    benchmark::DoNotOptimize(gNext.trajPlan.tTotal);
  }
  if (refused()) state.SkipWithError("a circle was refused");
}
BENCHMARK(BM_TwoCirclesPlannedInOneCycle);

// Where a planned circle stands at a fraction of its profile.
JointTheta jointsAt(const PreDealData& e, double fraction) {
  // Travel along the profile is split into an arc angle and a radial change. For example, fraction
  // 0.3 with dist 100 gives s = 30; the angle is then 30 * arcShare / arcRadius and the radial
  // offset is 30 * arcDeltaR.
  const double s = fraction * e.trajPlan.dist;
  WCSPosition p;
  TP_CalcCirclePtForScara(e.arcOrigin, e.arcRotation, e.arcCentre, e.arcRadius, s * e.arcShare / e.arcRadius,
                          s * e.arcDeltaR, &p);
  const tagToolParams tool{};
  JointTheta joints{};
  InverseCalBase(&p, true, &joints, kCheckSingularity, &tool);
  return joints;
}

void BM_CircleNewPlan(benchmark::State& state) {
  planOnce(0);
  const JointTheta at = jointsAt(gPlanned, 0.3);
  // The record is marked as 30 % travelled, matching the joints placed in gPreDealPos each pass.
  gPlanned.arcTravelled = 0.3 * gPlanned.trajPlan.dist;
  for (auto _ : state) {
    CycleStartNow();
    // CircleNewPlan writes into gEntry, so it is reset from gPlanned at every pass.
    std::memcpy(&gEntry, &gPlanned, sizeof gEntry);
    gPreDealPos.joint = at;
    gEntry.trajPlan.variableSpeed = 1;
    CircleNewPlan(&gEntry.packedCmd, nullptr, &gEntry);
    benchmark::DoNotOptimize(gEntry.trajPlan.tTotal);
  }
  if (refused()) state.SkipWithError("the re-plan was refused");
}
BENCHMARK(BM_CircleNewPlan);

void BM_CirclePreDealTemp(benchmark::State& state) {
  planOnce(0);
  const double p = 0.3 * gPlanned.trajPlan.dist;
  // The run angle, remaining arc length and remaining radial travel are all set for the same 30 %
  // point that jointsAt uses.
  gPlanned.arcAngleRun = p * gPlanned.arcShare / gPlanned.arcRadius;
  gPlanned.arcRemaining = gPlanned.arcRadius * gPlanned.arcAngle - p * gPlanned.arcShare;
  gPlanned.arcRemainingR = gPlanned.arcRDir * gPlanned.arcRTravel - p * gPlanned.arcDeltaR;
  const JointTheta at = jointsAt(gPlanned, 0.3);
  std::memcpy(&gSysParams.joint, &at, sizeof at);
  for (auto _ : state) {
    CycleStartNow();
    std::memcpy(&gEntry, &gPlanned, sizeof gEntry);
    CirclePreDealTemp(&gEntry.packedCmd, nullptr, &gEntry);
    benchmark::DoNotOptimize(gEntry.trajPlan.tTotal);
  }
  if (refused()) state.SkipWithError("the re-plan was refused");
}
BENCHMARK(BM_CirclePreDealTemp);

// Cycles of the running circle, from `firstCycle` to its end, over and over.
void runCycles(benchmark::State& state, PreDealData* next, std::uint32_t firstCycle) {
  std::memcpy(&gEntry, &gPlanned, sizeof gEntry);
  gPeriodCount = firstCycle;
  gPeriodCount1 = 0;
  gCmdFinishFlag = 0;
  // This counts the cycles with gPeriodCount1 nonzero. The final check needs such cycles exactly
  // when a next move is given.
  std::uint32_t blendCycles = 0;
  for (auto _ : state) {
    CycleStartNow();
    benchmark::DoNotOptimize(Circle(&gEntry, next));
    blendCycles += gPeriodCount1 != 0;
    if (gCmdFinishFlag != 0) {
      // Once the circle finishes, its counters and noMotion flag are reset, so the same circle
      // runs again from firstCycle.
      gEntry.trajPlan.noMotion = 0;
      gPeriodCount = firstCycle;
      gPeriodCount1 = 0;
      gCmdFinishFlag = 0;
    }
  }
  if (refused()) state.SkipWithError("a cycle failed");
  if ((next != nullptr) != (blendCycles > 0)) state.SkipWithError("blending not as intended");
}

void BM_Circle(benchmark::State& state) {
  planOnce(0);
  runCycles(state, nullptr, 0);
}
BENCHMARK(BM_Circle);

// A line of 50 mm along x after the circle, planned by hand.
void lineAfter(const PreDealData& circle) {
  // The line is planned by hand here, so only TrajPlan's profile and the line fields below
  // describe it.
  gNext = PreDealData{};
  gNext.type = kPackedPTP;
  gNext.motionType = 2;
  gNext.lineStart = circle.targetPose;
  gNext.lineDir[0] = 1.0;
  gNext.lineLength = 1.0;
  TrajPlanData& plan = gNext.trajPlan;
  plan.dist = 50.0;
  plan.vMax = 200.0;
  plan.aMax = 500.0;
  plan.aMaxDec = 500.0;
  plan.jerk = 5000.0;
  plan.period = gPeriodTime;
  TrajPlan(&plan);
}

void BM_Circle_BlendingIntoALine(benchmark::State& state) {
  planOnce(100);
  lineAfter(gPlanned);
  // The cycles start one period after the blend begins. For example, tTotal 1.0 s and blendTime
  // 0.05 s give start 0.954 s; 0.954 / 0.004 = 238.5, which ceil rounds up to cycle 239.
  const double start = gPlanned.trajPlan.tTotal - gPlanned.blendTime + gPeriodTime;
  runCycles(state, &gNext, static_cast<std::uint32_t>(std::ceil(start / gPeriodTime)));
}
BENCHMARK(BM_Circle_BlendingIntoALine);

}  // namespace

BENCHMARK_MAIN();
