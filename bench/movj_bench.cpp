// Joint move planner. Targets: MOVJPreDeal at most 5 µs for joint targets
// and 6 µs for a pose in a user frame, with its log lines; MOVJNewPlan at
// most 5 µs; MOVJPreDealTemp with its log lines and a full 64-entry
// look-ahead at most 10 µs; MOVJ per cycle at most 0.3 µs alone, 0.5 µs
// blending into a joint move and 1 µs blending into a line (one inverse
// solution). Log lines are formatted and handed to a callback that drops them.
#include <cstring>

#include <benchmark/benchmark.h>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/planners/joint/joint_planner.h"
#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/kinematics.h"

namespace {

// A core callback table whose only entry is log; the lambda captures nothing, so it converts to a
// plain function pointer. The planner still formats each line before this callback discards it.
core_interface gSilentCore = [] {
  core_interface table{};
  table.log = [](const char* text) { benchmark::DoNotOptimize(text); };
  return table;
}();

// The same start joints are given to the pre-deal position and to the system parameters, so
// planner and kernel agree on where the arm is.
constexpr JointTheta kStart = {10, 60, -20, 0};

// Every benchmark calls this first. InitKernelQueues runs before the pre-deal position is set, so
// the position is set after the queues are initialised.
void setUpKernel() {
  gp_core_interface_inst = &gSilentCore;
  gScaraMechPara[0] = 225.0;
  gScaraMechPara[1] = 175.0;
  const double limits[9] = {170, 150, 200, 360, -170, -150, -200, -360, 3};
  // Copies nine doubles into gSoftLimitPara, so that array must hold at least nine.
  std::memcpy(gSoftLimitPara, limits, sizeof limits);
  gAccType = 1;
  gSysParams.speedFactorRatio = 100.0f;
  InitKernelQueues();
  gPreDealPos = {};
  gPreDealPos.joint = kStart;
  gSysParams.joint = kStart;
}

// Builds a packed PTP command with per-joint velocity 200, acceleration 400, jerk 4000, all ratios
// at 100 and a fixed user frame. mode chooses the target kind: the captures use 4 for joint
// targets and 1 for a pose in a user frame.
PackedBaseCmd move(std::uint8_t mode, float x, float y, float z, float r, std::uint8_t transition) {
  PackedBaseCmd cmd;
  // Zeroing the whole command first also clears the other union members and any padding, not just
  // the PTP fields set below.
  std::memset(&cmd, 0, sizeof cmd);
  cmd.type = kPackedPTP;
  PackedPTPBody& body = cmd.body.ptp;
  tagPTPParamsBlock params{};
  for (int i = 0; i < 4; ++i) {
    params.joint.velocity[i] = 200;
    params.joint.acceleration[i] = 400;
    params.joint.jerk[i] = 4000;
  }
  params.common.velocityRatio = 100;
  params.common.accelerationRatio = 100;
  params.common.jerkRatio = 100;
  body.ptpParams = params;
  body.localParams = {1, 20, -10, 5, 30};
  body.transition = transition;
  body.armOrientation = 1;
  body.cmd = {mode, x, y, z, r};
  return cmd;
}

PreDealData gEntry;
PreDealData gNext;

void BM_MOVJPreDeal(benchmark::State& state, std::uint8_t mode, float x, float y, float z, float r) {
  setUpKernel();
  PackedBaseCmd cmd = move(mode, x, y, z, r, 50);
  for (auto _ : state) {
    // The start joints are restored on each iteration, so every call plans the same move from the
    // same place whatever the previous call left in gPreDealPos.
    gPreDealPos.joint = kStart;
    gEntry.transition = 50;
    MOVJPreDeal(&cmd, nullptr, &gEntry);
    benchmark::DoNotOptimize(gEntry.trajPlan.tTotal);
  }
  // Checked once after the loop, on the last iteration's result; a refused move is reported as an
  // error instead of a timing.
  if (gAlarmSysState[2] != 0 || gEntry.trajPlan.tTotal <= 0.0) state.SkipWithError("the move was refused");
}
BENCHMARK_CAPTURE(BM_MOVJPreDeal, joints, 4, 70.0f, 20.0f, 40.0f, -90.0f);
BENCHMARK_CAPTURE(BM_MOVJPreDeal, pose_in_user_frame, 1, 250.0f, 80.0f, -30.0f, 40.0f);

void BM_MOVJNewPlan(benchmark::State& state) {
  setUpKernel();
  PackedBaseCmd cmd = move(4, 70, 20, 40, -90, 50);
  gEntry.transition = 50;
  // Planned once up front so that gEntry holds a finished plan; each iteration then replans from
  // other joints at a current speed of 80 with variableSpeed set.
  MOVJPreDeal(&cmd, nullptr, &gEntry);
  for (auto _ : state) {
    gPreDealPos.joint = {30, 40, 0, -30};
    gEntry.trajPlan.vCurrent = 80.0;
    gEntry.trajPlan.variableSpeed = 1;
    MOVJNewPlan(&cmd, nullptr, &gEntry);
    benchmark::DoNotOptimize(gEntry.trajPlan.tTotal);
  }
}
BENCHMARK(BM_MOVJNewPlan);

void BM_MOVJPreDealTemp(benchmark::State& state) {
  setUpKernel();
  PackedBaseCmd cmd = move(4, 70, 20, 40, -90, 50);
  gEntry.transition = 50;
  MOVJPreDeal(&cmd, nullptr, &gEntry);
  // A full ring: frame changes to pass over, then the motion it blends into.
  PreDealData waiting{};
  waiting.type = kPackedLocalParams;
  for (std::uint32_t i = 0; i + 1 < kPreDealDataQueueSize; ++i) RingBufferEnqueue(&gPreDealDataQueue, &waiting);
  waiting.type = kPackedPTP;
  waiting.motionType = 1;
  waiting.localParams = {1, 20, -10, 5, 30};
  // This tAcc is expected to come back as blendTime once the look-ahead reaches the waiting
  // motion.
  waiting.trajPlan.tAcc = 0.05;
  RingBufferEnqueue(&gPreDealDataQueue, &waiting);
  gSysParams.joint = {30, 40, 0, -30};
  MOVJPreDealTemp(&cmd, nullptr, &gEntry);
  // Checked once before timing; if the look-ahead stops early, the loop would measure a shorter
  // walk.
  if (gEntry.blendTime != 0.05) state.SkipWithError("the look-ahead did not reach the waiting motion");
  for (auto _ : state) {
    MOVJPreDealTemp(&cmd, nullptr, &gEntry);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MOVJPreDealTemp);

// A long joint move whose cycles repeat; `next` blends in from its first cycle.
void runCycles(benchmark::State& state, PreDealData* next) {
  for (auto _ : state) {
    MOVJ(&gEntry, next);
    benchmark::DoNotOptimize(gRobotAxisMove.nextPos[0]);
    // When elapsed cycle time passes tTotal - 0.1 or the move reports it has finished, the
    // counters and flags are reset. The same long move then repeats and is never timed while
    // finishing.
    if (gPeriodCount * gPeriodTime > gEntry.trajPlan.tTotal - 0.1 || gCmdFinishFlag != 0) {
      gPeriodCount = 0;
      gPeriodCount1 = 0;
      gCmdFinishFlag = 0;
      gEntry.trajPlan.noMotion = 0;
    }
  }
  if (next != nullptr && gAlarmSysState[4] != 0) state.SkipWithError("the blend pose was refused");
}

void planRunning() {
  setUpKernel();
  // A long joint move with transition 100; its plan lasts for many cycles.
  PackedBaseCmd cmd = move(4, 150, -60, 150, -300, 100);
  gEntry = {};
  gEntry.transition = 100;
  MOVJPreDeal(&cmd, nullptr, &gEntry);
  // The motion type and a blend time equal to the whole plan keep the move in its running state,
  // which is where the blend paths into next are taken.
  gEntry.motionType = 4;
  gEntry.blendTime = gEntry.trajPlan.tTotal;
  gPeriodCount = 0;
  gPeriodCount1 = 0;
}

void BM_MOVJ_alone(benchmark::State& state) {
  planRunning();
  runCycles(state, nullptr);
}
BENCHMARK(BM_MOVJ_alone);

void BM_MOVJ_blending_into_joint_move(benchmark::State& state) {
  planRunning();
  // The next move is a copy of the running one, relabelled as a joint move.
  gNext = gEntry;
  gNext.motionType = 4;
  runCycles(state, &gNext);
}
BENCHMARK(BM_MOVJ_blending_into_joint_move);

void BM_MOVJ_blending_into_line(benchmark::State& state) {
  planRunning();
  // The next move is a line starting at the pose that start forward-solves to. Its direction is
  // (0.6, -0.8), a unit vector in XY, and its 20 mm profile is planned here with the kernel cycle
  // period.
  gNext = {};
  gNext.motionType = 2;
  const JointTheta start = {40, 80, 0, 30};
  WCSPosition origin;
  W7ForwardCal(&start, &origin);
  gNext.lineStart = origin;
  gNext.lineStartJoints[0] = start.j1;
  gNext.lineStartJoints[1] = start.j2;
  gNext.lineStartJoints[2] = start.j3;
  gNext.lineStartJoints[3] = start.j4;
  gNext.armOrientation = 1;
  gNext.lineDir[0] = 0.6;
  gNext.lineDir[1] = -0.8;
  gNext.lineLength = 1.0;
  gNext.trajPlan.dist = 20;
  gNext.trajPlan.vMax = 100;
  gNext.trajPlan.aMax = gNext.trajPlan.aMaxDec = 1000;
  gNext.trajPlan.jerk = 10000;
  gNext.trajPlan.period = gPeriodTime;
  TrajPlan(&gNext.trajPlan);
  runCycles(state, &gNext);
}
BENCHMARK(BM_MOVJ_blending_into_line);

}  // namespace

BENCHMARK_MAIN();
