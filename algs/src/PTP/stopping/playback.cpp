/*
 * Runs one control cycle of the entry in execution. runPhase dispatches on the motion type to that
 * planner's run phase, passing the following entry to the types that blend. Only after that does a
 * pending pause go to HandlePause. A finished entry skips the cycle and drops any pause. An
 * unrecognised type finishes the entry with an alarm.
 */
#include "algs/src/PTP/stopping/playback.h"

#include "algs/src/Dynamics/excitation.h"
#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/PTP/planners/arc/arc_planner.h"
#include "algs/src/PTP/planners/circle/circle_planner.h"
#include "algs/src/PTP/planners/joint/joint_planner.h"
#include "algs/src/PTP/planners/jump/jump_planner.h"
#include "algs/src/PTP/planners/line/line_planner.h"
#include "algs/src/PTP/stopping/pause_handling.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"

namespace {

constexpr unsigned kAlarmUnknownMotion = 25;
constexpr int kExcitArray = 6;

// The arm excitation's arrays: array k holds the entry's k-th pair, then zeros.
void runArmExcitation(const PreDealData& cur) {
  // Only the first two elements are given, so the other four are zero. excit[0..1] feed q,
  // excit[4..5] feed qd and excit[8..9] feed qdd; the other excit elements are not read here.
  float q[kExcitArray] = {cur.excit[0], cur.excit[1]};
  float qd[kExcitArray] = {cur.excit[4], cur.excit[5]};
  float qdd[kExcitArray] = {cur.excit[8], cur.excit[9]};
  RadomExcit_scara(q, qd, qdd);
}

// The run phase of the entry's motion type; false for a type that has none.
bool runPhase(PreDealData* cur, PreDealData* next) {
  switch (cur->motionType) {
    case kMotionJumpXYZ:
    case kMotionJumpAngle:
      JUMP(cur);
      return true;
    case kMotionMovJXYZ:
    case kMotionMovJAngle:
    case kMotionMovJAngleInc:
    case kMotionMovJXYZInc:
      MOVJ(cur, next);
      return true;
    case kMotionMovLXYZ:
    case kMotionMovLAngle:
    case kMotionMovLXYZInc:
      MOVL(cur, next);
      return true;
    case kMotionJumpMovLXYZ:
      // The jump-then-line type has no run phase here but still counts as known. It raises no
      // alarm, and the entry is not finished by this call.
      return true;
    case kMotionArc:
      MOVC(cur, next);
      return true;
    case kMotionCircle:
      Circle(cur, next);
      return true;
    case kMotionExcit:
      runArmExcitation(*cur);
      return true;
    case kMotionExcitZ:
      RadomExcit_scara_Z(cur->excit[0], cur->excit[1], cur->excit[2]);
      return true;
    default:
      return false;
  }
}

}  // namespace

void PlayBack(PreDealData* cur, PreDealData* next) {
  if (gCmdFinishFlag != 0) {
    KernelLog("PlayBack  gCmdFinishFlag == true  gPauseCmdFlag:%d, return !  \r\n", gPauseCmdFlag);
    if (gPauseCmdFlag != 0) {
      gPauseCmdFlag = 0;
      gSysParams.runQueuedCmd = 0;
    }
    return;
  }
  if (!runPhase(cur, next)) {
    AlarmSysSetBit(kAlarmUnknownMotion, true);
    KernelLog("PlayBack type:%d", static_cast<int>(cur->motionType));
    gCmdFinishFlag = 1;
    return;
  }
  // HandlePause runs after the run phase, so it reads gPeriodCount, gPeriodCount1 and trajPlan as
  // this cycle's run phase left them.
  if (gPauseCmdFlag != 0) HandlePause(*cur);
}
