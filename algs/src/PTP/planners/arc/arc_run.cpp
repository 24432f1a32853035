/*
 * Runs one cycle of an arc. The time of the cycle gives the pose along the arc, the following
 * entry's share is blended in, and the pose is converted to base and sent as the set point. When
 * the profile reports no motion, the command finishes and the period count restarts.
 */
#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/PTP/planners/arc/arc_planner.h"
#include "algs/src/PTP/planners/cart/cart_run.h"
#include "algs/src/PTP/planners/cart/path_transforms.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"

// As the linear run phase, without its early exit: MOVLCMain gives the target
// pose of a finished entry.
void MOVC(PreDealData* cur, PreDealData* next) {
  CartLoadWords(cur);
  gPeriodCount += 1;
  const double t = gPeriodCount * gPeriodTime;
  WCSPosition pose = cur->targetPose;
  MOVLCMain(t, cur, next, &pose);
  double offset[4] = {};
  CartBlend(cur, next, t, &pose, offset);
  CartPoseToBase(cur, &pose, "MOVC track:%1.3f %1.3f %1.3f\r\n");
  if (!CartSetPoint(cur, pose, offset, nullptr)) return;

  if (cur->trajPlan.noMotion != 0) {
    gPeriodCount = 0;
    gCmdFinishFlag = 1;
    if (cur->conveyorFlag != 0) {
      CartConveyorFinish("MOVC finish\r\n");
      strLocalVar[0].endFlag = 0;
    } else if (next == nullptr) {
      for (int i = 0; i < 4; ++i) gRobotAxisMove.nextPos[i] = cur->targetAngle[i];
    }
  }
}
