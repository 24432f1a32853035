/*
 * Turns a pending pause for the entry whose cycle has just run into a stop request, or drops it.
 * HandlePause chooses between the collision and the command rules by gCollisionPause, then sorts
 * the motion type into joint-like, line, arc or circle. A stop sets its kind through SetStopParams
 * and ends the entry with PauseStopDeal. A dropped request only clears gPauseCmdFlag and queued
 * execution. Both rules read the cycle counters gPeriodCount and gPeriodCount1 as the run phase
 * left them.
 */
#include "algs/src/PTP/stopping/pause_handling.h"

#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/PTP/stopping/playback.h"
#include "algs/src/PTP/stopping/stop_request.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"

namespace {

enum class PauseClass { kJointLike, kLine, kArc, kCircle };

PauseClass classOf(std::uint32_t motionType) {
  switch (motionType) {
    case kMotionMovLXYZ:
    case kMotionMovLAngle:
    case kMotionMovLXYZInc:
      return PauseClass::kLine;
    case kMotionArc:
      return PauseClass::kArc;
    case kMotionCircle:
      return PauseClass::kCircle;
    default:  // 0, 1, 3, 4, 6, 8, 9, 12, 13
      return PauseClass::kJointLike;
  }
}

void stop(int kind, const char* log) {
  if (log != nullptr) KernelLog("%s", log);
  // SetStopParams must come first: PauseStopDeal zeroes gPeriodCount and gPeriodCount1, and the
  // chosen stop then starts from those cleared counters.
  SetStopParams(kind);
  PauseStopDeal();
}

void dropRequest() {
  // gCmdFinishFlag is not touched here, so the entry is not finished and its run phase goes on in
  // the next cycles until it ends by itself.
  gPauseCmdFlag = 0;
  gSysParams.runQueuedCmd = 0;
}

// The cycles run so far have passed the start of the entry's last phase
// (its total time less the acceleration time).
bool inFinalPhase(const PreDealData& cur) {
  const TrajPlanData& plan = cur.trajPlan;
  // For example, with tTotal 2.0 s, tAcc 0.5 s and a 0.005 s period, the last phase starts after
  // 1.5 s. So 301 cycles (1.505 s) count as inside it and 299 cycles (1.495 s) do not.
  return plan.tTotal - plan.tAcc < gPeriodCount * gPeriodTime;
}

const char* mainStopLog(PauseClass c) {
  return c == PauseClass::kLine ? "MOVL main pause stop \r\n" : "MOVC main pause stop \r\n";
}

void commandPause(const PreDealData& cur, PauseClass c) {
  if (gPeriodCount1 != 0) return;  // acted on once the blend has ended
  switch (c) {
    case PauseClass::kJointLike:
      stop(kStopSmooth, "MOVJ pause stop \r\n");
      return;
    case PauseClass::kLine:
    case PauseClass::kArc:
      // Without true motion, a line or arc already in its last phase runs to its end and the
      // request is dropped. With gUsingTrueMotion set, the path stop is always requested.
      if (gUsingTrueMotion == 0 && inFinalPhase(cur)) {
        dropRequest();
        KernelLog("%s", c == PauseClass::kLine ? "MOVL trans pause stop \r\n" : "MOVC trans pause stop \r\n");
        return;
      }
      stop(kStopPath, mainStopLog(c));
      return;
    case PauseClass::kCircle:
      // This is the complement of inFinalPhase. Up to and including the start of the last phase,
      // the circle stops on its path; after that the request is dropped, whatever gUsingTrueMotion
      // is.
      if (gPeriodCount * gPeriodTime <= cur.trajPlan.tTotal - cur.trajPlan.tAcc) {
        stop(kStopPath, nullptr);
      } else {
        dropRequest();
      }
      return;
  }
}

void collisionPause(PauseClass c) {
  // During a blend, a collision pause takes the smooth joint stop for every motion class, never a
  // path stop.
  if (gPeriodCount1 != 0) {
    stop(kStopSmooth, "pause stop:gPeriodCount1 > 0  \r\n");
    return;
  }
  switch (c) {
    case PauseClass::kJointLike:
      stop(kStopSmooth, "MOVJ pause stop \r\n");
      return;
    case PauseClass::kLine:
    case PauseClass::kArc:
      stop(kStopPath, mainStopLog(c));
      return;
    case PauseClass::kCircle:
      stop(kStopPath, nullptr);
      return;
  }
}

}  // namespace

void HandlePause(const PreDealData& cur) {
  const PauseClass c = classOf(cur.motionType);
  if (gCollisionPause != 0) {
    collisionPause(c);
  } else {
    commandPause(cur, c);
  }
}

void PauseStopDeal() {
  gSysParams.runQueuedCmd = 0;
  gCmdFinishFlag = 1;
  gPeriodCount = 0;
  gPeriodCount1 = 0;
}
