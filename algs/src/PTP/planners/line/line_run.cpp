/*
 * Runs a planned line, one set point per control cycle. An entry marked without motion finishes at
 * once: it either ends the conveyor tracking or holds the target joints as the set point.
 * Otherwise MOVLCMain gives the pose at the elapsed time, CartBlend mixes in the next entry, and
 * the pose goes to the base frame and is sent as the set point. The plan marking itself ended
 * during the cycle ends the command.
 */
#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/PTP/planners/cart/cart_run.h"
#include "algs/src/PTP/planners/cart/path_transforms.h"
#include "algs/src/PTP/planners/line/line_planner.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"

namespace {

// Sending the stored target joints holds the end exactly, instead of a pose solved again.
void targetAsSetPoint(const PreDealData* cur) {
  for (int i = 0; i < 4; ++i) gRobotAxisMove.nextPos[i] = cur->targetAngle[i];
}

}  // namespace

void MOVL(PreDealData* cur, PreDealData* next) {
  CartLoadWords(cur);
  const bool conveyor = cur->conveyorFlag != 0;
  if (cur->trajPlan.noMotion != 0) {
    gCmdFinishFlag = 1;
    if (gPauseCmdFlag != 0) {
      gPauseCmdFlag = 0;
      gSysParams.runQueuedCmd = 0;
    }
    if (conveyor) {
      CartConveyorFinish("MOVL finish\r\n");
    } else {
      targetAsSetPoint(cur);
    }
    return;
  }

  // Time counts from the first cycle: the first call gives t = gPeriodTime.
  gPeriodCount += 1;
  const double t = gPeriodCount * gPeriodTime;
  WCSPosition pose = cur->targetPose;
  MOVLCMain(t, cur, next, &pose);
  double offset[4] = {};
  CartBlend(cur, next, t, &pose, offset);
  CartPoseToBase(cur, &pose, "MOVL track:%1.3f %1.3f %1.3f\r\n");
  // A failed set point returns before any finishing step.
  if (!CartSetPoint(cur, pose, offset, "MOVL calerror\r\n")) return;

  // noMotion, set while this cycle's pose was produced, marks the plan's end.
  if (cur->trajPlan.noMotion != 0) {
    gPeriodCount = 0;
    gCmdFinishFlag = 1;
    if (conveyor) {
      CartConveyorFinish("MOVL finish\r\n");
    } else if (next == nullptr) {
      // Without a following entry, the external tool case snaps to the target joints.
      if (cur->externalToolFlag != 0) targetAsSetPoint(cur);
      strLocalVar[0].endFlag = 0;
    }
  }
}
