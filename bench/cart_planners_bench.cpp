// Line and arc planners. Targets: MOVLPreDeal with its path check 10 µs,
// MOVLNewPlan 10 µs, MOVLPreDealTemp 12 µs; MOVCPreDeal, MOVCNewPlan and
// MOVCPreDealTemp 15 µs each; MOVL and MOVC per cycle 0.5 µs alone, 1.5 µs
// blending into another line or arc; MOVL on a conveyor with its log lines
// 5 µs; two arcs planned in one cycle 30 µs. The log callback receives every
// formatted line and drops it. Results are kept with ClobberMemory: the
// register form of DoNotOptimize on an entry's field miscompiles here.
#include <cstring>

#include <benchmark/benchmark.h>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/planners/arc/arc_planner.h"
#include "algs/src/PTP/planners/line/line_planner.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/conveyor_track.h"
#include "algs/src/common/kinematics/kinematics.h"

namespace {

// Zero-initialised at namespace scope; setUpKernel fills in only its log member before pointing
// gp_core_interface_inst at it, so every other member of the table stays zero.
core_interface gTable{};

const JointTheta kStart{-30.0, 100.0, -20.0, 0.0};

// Every benchmark calls this first. It sets the mechanism and soft-limit parameters, the speed
// ratio, the acceleration type and the 4 ms period before InitKernelQueues runs.
void setUpKernel() {
  gTable.log = [](const char* text) { benchmark::DoNotOptimize(text); };
  gp_core_interface_inst = &gTable;
  gScaraMechPara[0] = 225.0;
  gScaraMechPara[1] = 175.0;
  // Nine values are copied as one block over the start of gSoftLimitPara, with sizeof taken from
  // this array.
  const double limits[9] = {170, 150, 200, 360, -170, -150, -200, -360, 3};
  std::memcpy(gSoftLimitPara, limits, sizeof limits);
  gSysParams.speedFactorRatio = 100.0f;
  gAccType = 1;
  gPeriodTime = 0.004;
  InitKernelQueues();
}

// Forward kinematics of kStart with all-zero tool parameters. The target helpers below call it, so
// every target is an offset from this pose.
WCSPosition startPose() {
  tagGPose at{};
  at.joint = kStart;
  WCSPosition pose;
  const tagToolParams tool{};
  ForwardCalBase(&at, &pose, &tool);
  return pose;
}

// All commands share this speed and acceleration block, with every common ratio at 100.
void snapshotInto(tagPTPParamsBlock& params) {
  params.coordinate = {400, 180, 2000, 900, 40000, 18000};
  params.common = {100, 100, 100, 100, 100, 100, 100, 100, 100};
}

// The first tagPTPCmd field is 2 and the target is narrowed to float. refSys is 1 only for the
// conveyor benchmark.
PackedBaseCmd lineCmd(const WCSPosition& to, std::uint8_t transition, std::uint8_t refSys = 0) {
  PackedBaseCmd cmd{};
  cmd.type = kPackedPTP;
  cmd.body.ptp.armOrientation = 1;
  cmd.body.ptp.transition = transition;
  tagPTPParamsBlock params{};
  snapshotInto(params);
  cmd.body.ptp.ptpParams = params;
  cmd.body.ptp.refSysFlag = refSys;
  cmd.body.ptp.cmd = tagPTPCmd{2, static_cast<float>(to.x), static_cast<float>(to.y), static_cast<float>(to.z),
                               static_cast<float>(to.r)};
  return cmd;
}

PackedBaseCmd arcCmd(const WCSPosition& mid, const WCSPosition& to, std::uint8_t transition) {
  PackedBaseCmd cmd{};
  cmd.type = kPackedARC;
  cmd.body.arc.armOrientation = 1;
  cmd.body.arc.transition = transition;
  tagPTPParamsBlock params{};
  snapshotInto(params);
  cmd.body.arc.ptpParams = params;
  cmd.body.arc.cmd = tagARCCmd{{static_cast<float>(mid.x), static_cast<float>(mid.y), static_cast<float>(mid.z),
                                static_cast<float>(mid.r)},
                               {static_cast<float>(to.x), static_cast<float>(to.y), static_cast<float>(to.z),
                                static_cast<float>(to.r)}};
  return cmd;
}

// Start pose + (80, -40, 10) mm with r + 20. Each call recomputes startPose.
const WCSPosition kLineEnd() {
  const WCSPosition a = startPose();
  return {a.x + 80, a.y - 40, a.z + 10, a.r + 20};
}
// The arc's middle point: start pose + (30, -30) in x and y, with z and r unchanged.
const WCSPosition kArcMid() {
  const WCSPosition a = startPose();
  return {a.x + 30, a.y - 30, a.z, a.r};
}
// The arc ends at start pose + 60 in x, with r + 30.
const WCSPosition kArcEnd() {
  const WCSPosition a = startPose();
  return {a.x + 60, a.y, a.z, a.r + 30};
}

// A planned entry as the pre-processing leaves it.
PreDealData planned(PackedBaseCmd cmd, void (*planner)(PackedBaseCmd*, PreDealData*, PreDealData*),
                    std::uint32_t motionType) {
  PreDealData e{};
  e.type = cmd.type;
  e.transition = cmd.type == kPackedARC ? cmd.body.arc.transition : cmd.body.ptp.transition;
  // The entry keeps its own copy of the command. The planner gets the local copy and a null
  // previous entry.
  e.packedCmd = cmd;
  planner(&cmd, nullptr, &e);
  // These are set after the planner runs, so they override anything it wrote to these fields.
  e.motionType = motionType;
  e.armOrientation = 1;
  return e;
}

// A refused plan would time its early return: report it instead.
void checkPlanned(benchmark::State& state, const PreDealData& e) {
  // The negated comparison also catches a NaN tTotal, not only zero or a negative value.
  if (AlarmSysCheck() != 0 || !(e.trajPlan.tTotal > 0.0)) state.SkipWithError("the move was refused");
}

// Resets the pre-deal pose to kStart. It also copies the joints straight into gSysParams at the
// offset of its joint member. The PreDeal benchmarks call this every iteration so each plan starts
// from the same place.
void atStart() {
  gPreDealPos.joint = kStart;
  gPreDealPos.pose = startPose();
  std::memcpy(reinterpret_cast<char*>(&gSysParams) + offsetof(tagSysParams, joint), &kStart, sizeof kStart);
}

void BM_MOVLPreDeal(benchmark::State& state) {
  setUpKernel();
  PackedBaseCmd cmd = lineCmd(kLineEnd(), 50);
  PreDealData entry{};
  for (auto _ : state) {
    CycleStartNow();
    atStart();
    MOVLPreDeal(&cmd, nullptr, &entry);
    benchmark::ClobberMemory();
  }
  checkPlanned(state, entry);
}
BENCHMARK(BM_MOVLPreDeal);

void BM_MOVLNewPlan(benchmark::State& state) {
  setUpKernel();
  atStart();
  PreDealData base = planned(lineCmd(kLineEnd(), 50), &MOVLPreDeal, 2);
  // A nonzero current speed and variableSpeed make the replan start mid-motion rather than from
  // rest.
  base.trajPlan.vCurrent = 150.0;
  base.trajPlan.variableSpeed = 1;
  PreDealData entry;
  for (auto _ : state) {
    CycleStartNow();
    // Restored from base every iteration so each replan sees the same input. gPreDealPos.joint is
    // reset for the same reason.
    entry = base;
    gPreDealPos.joint = kStart;
    MOVLNewPlan(&entry.packedCmd, nullptr, &entry);
    benchmark::ClobberMemory();
  }
  checkPlanned(state, entry);
}
BENCHMARK(BM_MOVLNewPlan);

void BM_MOVLPreDealTemp(benchmark::State& state) {
  setUpKernel();
  atStart();
  PreDealData base = planned(lineCmd(kLineEnd(), 50), &MOVLPreDeal, 2);
  PreDealData entry;
  for (auto _ : state) {
    CycleStartNow();
    entry = base;
    MOVLPreDealTemp(&entry.packedCmd, nullptr, &entry);
    benchmark::ClobberMemory();
  }
  checkPlanned(state, entry);
}
BENCHMARK(BM_MOVLPreDealTemp);

void BM_MOVCPreDeal(benchmark::State& state) {
  setUpKernel();
  PackedBaseCmd cmd = arcCmd(kArcMid(), kArcEnd(), 50);
  PreDealData entry{};
  for (auto _ : state) {
    CycleStartNow();
    atStart();
    MOVCPreDeal(&cmd, nullptr, &entry);
    benchmark::ClobberMemory();
  }
  checkPlanned(state, entry);
}
BENCHMARK(BM_MOVCPreDeal);

void BM_TwoArcsInOneCycle(benchmark::State& state) {
  setUpKernel();
  PackedBaseCmd first = arcCmd(kArcMid(), kArcEnd(), 50);
  PreDealData a{};
  PreDealData b{};
  for (auto _ : state) {
    CycleStartNow();
    atStart();
    // The second arc gets the first as its previous entry and returns to the start pose. startPose
    // runs inside the timed loop here.
    MOVCPreDeal(&first, nullptr, &a);
    PackedBaseCmd back = arcCmd(kArcMid(), startPose(), 50);
    MOVCPreDeal(&back, &a, &b);
    benchmark::ClobberMemory();
  }
  checkPlanned(state, b);
}
BENCHMARK(BM_TwoArcsInOneCycle);

void BM_MOVCNewPlan(benchmark::State& state) {
  setUpKernel();
  atStart();
  PreDealData base = planned(arcCmd(kArcMid(), kArcEnd(), 50), &MOVCPreDeal, 10);
  base.trajPlan.vCurrent = 150.0;
  base.trajPlan.variableSpeed = 1;
  // Part of the arc counts as already travelled before the replan.
  base.arcTravelled = 10.0;
  PreDealData entry;
  for (auto _ : state) {
    CycleStartNow();
    entry = base;
    gPreDealPos.joint = kStart;
    MOVCNewPlan(&entry.packedCmd, nullptr, &entry);
    benchmark::ClobberMemory();
  }
  checkPlanned(state, entry);
}
BENCHMARK(BM_MOVCNewPlan);

void BM_MOVCPreDealTemp(benchmark::State& state) {
  setUpKernel();
  atStart();
  PreDealData base = planned(arcCmd(kArcMid(), kArcEnd(), 50), &MOVCPreDeal, 10);
  PreDealData entry;
  for (auto _ : state) {
    CycleStartNow();
    entry = base;
    MOVCPreDealTemp(&entry.packedCmd, nullptr, &entry);
    benchmark::ClobberMemory();
  }
  checkPlanned(state, entry);
}
BENCHMARK(BM_MOVCPreDealTemp);

// One run-phase cycle in the middle of the move, or inside its blend.
template <bool kArc, bool kBlend, bool kNextArc>
void BM_RunPhase(benchmark::State& state) {
  setUpKernel();
  atStart();
  PreDealData cur = kArc ? planned(arcCmd(kArcMid(), kArcEnd(), 100), &MOVCPreDeal, 10)
                         : planned(lineCmd(kLineEnd(), 100), &MOVLPreDeal, 2);
  // Reset again so the next entry is planned from the same start pose as the current one.
  atStart();
  PreDealData next = kNextArc ? planned(arcCmd(kArcMid(), kArcEnd(), 100), &MOVCPreDeal, 10)
                              : planned(lineCmd(kLineEnd(), 100), &MOVLPreDeal, 2);
  // Whole periods of the current move, truncated. For example, tTotal 0.8 s at 4 ms gives 200
  // periods, so the cycle runs at period 197 when blending and at period 100 otherwise.
  const auto total = static_cast<std::uint32_t>(cur.trajPlan.tTotal / gPeriodTime);
  const std::uint32_t at = kBlend ? total - 3 : total / 2;
  for (auto _ : state) {
    CycleStartNow();
    gPeriodCount = at;
    // gPeriodCount1 is 5 only in the blend cases. gCmdFinishFlag is cleared every cycle so the
    // check after the loop sees only the last cycle.
    gPeriodCount1 = kBlend ? 5 : 0;
    gCmdFinishFlag = 0;
    if (kArc) {
      MOVC(&cur, kBlend ? &next : nullptr);
    } else {
      MOVL(&cur, kBlend ? &next : nullptr);
    }
    benchmark::ClobberMemory();
  }
  checkPlanned(state, cur);
  // A run phase that finished the move would time its end path, not a mid-move cycle.
  if (gCmdFinishFlag != 0) state.SkipWithError("the run phase ended the move");
}
BENCHMARK(BM_RunPhase<false, false, false>)->Name("MOVL per cycle");
BENCHMARK(BM_RunPhase<false, true, false>)->Name("MOVL blending into a line");
BENCHMARK(BM_RunPhase<false, true, true>)->Name("MOVL blending into an arc");
BENCHMARK(BM_RunPhase<true, false, false>)->Name("MOVC per cycle");
BENCHMARK(BM_RunPhase<true, true, false>)->Name("MOVC blending into a line");
BENCHMARK(BM_RunPhase<true, true, true>)->Name("MOVC blending into an arc");

void BM_MOVLConveyor(benchmark::State& state) {
  setUpKernel();
  atStart();
  // Resets the tracking state. It then sets one encoder resolution, a capture point in the vision
  // frame, the encoder readings and one new object whose capture count is 900.
  track1 = track{};
  gConveyor0.encoderResolution = 10.0f;
  const float capture[6] = {250.0f, -100.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::memcpy(gConveyor0.visionFrame, capture, sizeof capture);
  gCurrentEncoder[0] = {1000.0, 200.0, 900.0};
  gOutObj = {};
  gOutObj.newObject = 1;
  gOutObj.captureCount = 900.0;
  gOutObj.armOrientation = 1;
  // The target is in the conveyor frame (refSys 1) and is planned from kStart.
  PreDealData cur = planned(lineCmd({0, 0, -30, 0}, 0, 1), &MOVLPreDeal, 2);
  std::uint32_t n = 0;
  for (auto _ : state) {
    CycleStartNow();
    gPeriodCount = 50;
    // The belt runs on for a while, then the object is placed again.
    gCurrentEncoder[0].position = 1000.0 + 0.8 * (n++ % 64);
    MOVL(&cur, nullptr);
    benchmark::ClobberMemory();
  }
  checkPlanned(state, cur);
  // As in the run-phase benchmark, a finished move means the timed cycles were not all mid-move.
  if (gCmdFinishFlag != 0) state.SkipWithError("the run phase ended the move");
}
BENCHMARK(BM_MOVLConveyor);

}  // namespace

BENCHMARK_MAIN();
