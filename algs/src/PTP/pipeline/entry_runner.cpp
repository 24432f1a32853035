// Taking entries from the pre-processed ring and starting them.
#include "algs/src/PTP/pipeline/entry_runner.h"

#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/PTP/pipeline/blend_setup.h"
#include "algs/src/PTP/pipeline/entry_exec.h"
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/pipeline/look_ahead.h"
#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/PTP/pipeline/pre_deal.h"
#include "algs/src/PTP/pipeline/ring_entries.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/speed_ratio_change.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/conveyor_track.h"

namespace {

// Stage 9 taking longer than 1500 µs is only logged.
constexpr std::int32_t kStageBudgetUs = 1500;
// Instant entries after which the call ends (the 41st is the last).
constexpr int kInstantPerCall = 40;

// When no partner is found the pointer is null, and gNextPreDealData keeps its previous copy.
void TakeNextMotion(tagRingBuffer* preDeal) {
  SerchNextMotionCmd(preDeal);
  if (gpNextPreDealData != nullptr) gNextPreDealData = *gpNextPreDealData;
}

// A move starts with the cycles it already ran during the blend into it.
void StartMove() {
  // gPeriodCount1 holds the cycles the move already ran inside the blend into it. The move
  // continues from that count, input shaping is called to carry over when that count is non-zero,
  // and the blend count restarts at zero.
  gRobotPrfMode = kPrfExecute;
  gPeriodCount = gPeriodCount1;
  if (gPeriodCount != 0 && gInputShaping != 0) vInputShapingCopy(0, 1);
  gPeriodCount1 = 0;
}

// Moves start their profile and look for a partner to blend into. A conveyor-tracked line or arc
// clears `reached` so that the move tracks the object anew. The conveyor stop clears both counts
// and the stop-plan flag and desynchronises track1. Excitation moves start like moves but without
// input shaping or a look-ahead.
void StartEntry(tagRingBuffer* preDeal) {
  PreDealData& e = gPreDealData;
  switch (e.type) {
    case kPackedPTP:
    case kPackedARC:
    case kPackedCircle:
      StartMove();
      TakeNextMotion(preDeal);
      if ((e.type == kPackedPTP || e.type == kPackedARC) && e.conveyorFlag != 0) {
        gOutObj.reached = 0;
        if (e.type == kPackedARC) KernelLog("PackedARC %d\r\n", static_cast<int>(e.type));
      }
      return;
    case kPackedNoPlan:
      gRobotPrfMode = kPrfExecuteHold;
      return;
    case kPackedStopSynCnv:
      gStopCmdPlanFlag = 0;
      gPeriodCount = 0;
      gPeriodCount1 = 0;
      gRobotPrfMode = kPrfConveyorStop;
      gOutObj.reached = 0;
      track1.desync();
      KernelLog("PackedRefSysBaseCmdType %d\r\n", static_cast<int>(e.type));
      return;
    case kPackedExcit:
    case kPackedExcitZ:
      gRobotPrfMode = kPrfExecute;
      gPeriodCount = gPeriodCount1;
      gPeriodCount1 = 0;
      return;
    default:
      return;
  }
}

void LogFour(const char* fmt, double a, double b, double c, double d) { KernelLog(fmt, a, b, c, d); }

// The re-planned figures of a resumed line or arc.
void LogResumed(const PreDealData& e) {
  // Logs the re-planned start, geometry and speed figures of a line or arc; other motion types log
  // nothing.
  const TrajPlanData& p = e.trajPlan;
  if (e.motionType == kMotionMovLXYZ) {
    LogFour("MOVL Temp orig Re:%1.3f %1.3f %1.3f %1.3f\r\n", e.lineStart.x, e.lineStart.y, e.lineStart.z,
            e.lineStart.r);
    LogFour("MOVL Temp Line Re:%1.3f %1.3f %1.3f %1.3f\r\n", e.lineDir[0], e.lineDir[1], e.lineDir[2], e.lineLength);
    LogFour("MOVL Temp Spd Re:%1.3f %1.3f %1.3f %1.3f\r\n", p.dist, p.vMax, p.vStart, p.tTotal);
  } else if (e.motionType == kMotionArc) {
    LogFour("MOVC Temp orig Re:%1.3f %1.3f %1.3f %1.3f\r\n", e.arcOrigin.x, e.arcOrigin.y, e.arcOrigin.z,
            e.arcOrigin.r);
    LogFour("MOVC Temp Dist Re:%1.3f %1.3f %1.3f %1.3f\r\n", e.arcRadius, e.arcAngle, e.arcShare, e.arcDeltaR);
    LogFour("MOcV Temp Spd Re:%1.3f %1.3f %1.3f %1.3f\r\n", p.dist, p.vMax, p.vStart, p.tTotal);
  }
}

// The paused entry has come to rest: it runs again from its re-planned state.
void Resume(tagRingBuffer* preDeal) {
  // The pause flag is cleared before the look-ahead, because SerchNextMotionCmd finds no partner
  // while it is set. Clearing the finish flag runs the same entry again rather than dequeuing the
  // next.
  gPauseCmdFlag = 0;
  gCmdFinishFlag = 0;
  gRobotPrfMode = kPrfExecute;
  SerchNextMotionCmd(preDeal);
  if (preDeal->isEmpty != 0) KernelLog("restart RingBufferIsEmpty preDealDataQueue\n");
  LogResumed(gPreDealData);
  if (gpNextPreDealData != nullptr) gNextPreDealData = *gpNextPreDealData;
  if (gUsingTrueMotion != 0) TrueMotionCalculate(preDeal);
}

void Finish(int runCount) {
  StampStage(9);
  if (elapsed[9] > kStageBudgetUs) {
    KernelLog("elapsed[9] timeout preDealDataRunCount %d  time %ld\r\n", runCount, static_cast<long>(elapsed[9]));
  }
}

}  // namespace

// With queued execution off, the next pointer is cleared so that no stale partner remains for
// blending.
void PreDealDataRunning(tagRingBuffer* preDeal) {
  if (gSysParams.runQueuedCmd == 0) {
    gpNextPreDealData = nullptr;
    KernelLog("PreDealDataRunning  runQueuedCmd==false, return！   \r\n");
    return;
  }
  // Entries wait for the drives: none starts while the enable check runs.
  if (gRobotPrfMode == kPrfEnableCheck) return;
  // A paused entry with both counts at zero has come to rest and is resumed instead of running the
  // loop.
  if (gPauseCmdFlag != 0 && gPeriodCount == 0 && gPeriodCount1 == 0) {
    Resume(preDeal);
    return;
  }

  int runCount = 0;
  // Bounded: every turn either leaves or counts one instant entry.
  for (;;) {
    // Example: after entry 7 starts, the start index is 6, so clients read 6 while it runs and 7
    // once it finishes.
    gQueuedCmdCurrentIndex = gQueuedCmdStartIndex + gCmdFinishFlag;
    StampStage(7);
    bool isNew = false;
    if (gCmdFinishFlag != 0) {
      // The finished entry is marked as waiting. An empty ring returns with the finish flag still
      // set, so the dequeue is retried on the next call.
      gPreDealData.waitingForNext = 1;
      if (preDeal->isEmpty != 0) return;
      gCmdFinishFlag = 0;
      RingBufferDequeue(preDeal, &gPreDealData);
      PreDealData& e = gPreDealData;
      KernelLog(
          "PreDealDataRunning: get new PreDealData packedcmd queuedCmdIndex:%llu, type : %d, motion type : %lu, "
          "gPreDealData.transition : %lf\r\n",
          static_cast<unsigned long long>(e.queuedCmdIndex), static_cast<int>(e.type),
          static_cast<unsigned long>(e.motionType), static_cast<double>(e.transition));
      gQueuedCmdStartIndex = e.queuedCmdIndex - 1;
      // Each dequeued entry counts down one pending speed-ratio change.
      if (gbModifySpeedRatio != 0 && guiModdifyCount > 0) --guiModdifyCount;
      e.waitingForNext = 0;
      StartEntry(preDeal);
      isNew = true;
      // The blend set-up runs after StartEntry because it needs the partner pointer that
      // StartEntry's look-ahead has just set.
      if (gUsingTrueMotion != 0) TrueMotionCalculate(preDeal);
    }
    // kInstant falls through: the entry is marked finished and the loop dequeues the next one in
    // the same call.
    if (ExecuteEntry(gPreDealData, isNew) == EntryStep::kLeave) break;
    gCmdFinishFlag = 1;
    ++runCount;
    // After 41 instant entries the call ends with the finish flag set, so the next call starts by
    // dequeuing.
    if (runCount > kInstantPerCall) {
      Finish(runCount);
      return;
    }
  }
  // The entry that ended the cycle is counted as well.
  ++runCount;
  Finish(runCount);
}

// Clears the indices, the timeout count and the wait and trigger latches. The ring and the entry
// in gPreDealData are left as they are.
void ResetQueuedPipeline() {
  CPTimeOutCount = 0;
  gQueuedCmdCurrentIndex = 0;
  gQueuedCmdStartIndex = 0;
  guiStartID = 0;
  ResetEntryExec();
}
