/*
 * Validation and limit setup for joint moves: a bounds check of the four joints against
 * gSoftLimitPara, with upper bounds at 0 to 3 and lower at 4 to 7; per-joint speed, acceleration
 * and jerk scaled by the global factor and the move's percentages; and a refusal helper.
 */
#include "algs/src/PTP/planners/joint/joint_limits.h"

#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"

bool JointsWithinSoftLimits(const double joints[kJointCount]) {
  for (int i = 0; i < kJointCount; ++i) {
    if (!(joints[i] >= gSoftLimitPara[i + 4] && joints[i] <= gSoftLimitPara[i])) return false;
  }
  return true;
}

bool JointLimits(const tagPTPParamsBlock& params, TrajPlanData jointData[kJointCount]) {
  const float factor = gSysParams.speedFactorRatio / 100.0f;
  const tagPTPCommonParams& common = params.common;
  bool usable = true;
  for (int i = 0; i < kJointCount; ++i) {
    const float v = params.joint.velocity[i] * factor * common.velocityRatio / 100.0f;
    const float a = params.joint.acceleration[i] * factor * common.accelerationRatio / 100.0f;
    const float j = params.joint.jerk[i] * factor * common.jerkRatio / 100.0f;
    jointData[i].vMax = v;
    jointData[i].aMax = a;
    jointData[i].aMaxDec = a;
    jointData[i].jerk = j;
    // The negated test also refuses NaN; all four joints are still filled before false is
    // returned.
    if (!(v >= kPlanEpsilon && a >= kPlanEpsilon && j >= kPlanEpsilon)) usable = false;
  }
  return usable;
}

void RefuseMove(unsigned alarm) {
  AlarmSysSetBit(alarm, true);
  gCmdFinishFlag = 1;
}
