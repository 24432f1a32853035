// Diagnostic dump of a jump whose joint profile lasts longer than 5 s.

#include "algs/src/PTP/planners/jump/jump_internal.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/sys_params.h"

namespace jump_plan {

namespace {

// In seconds, compared with the joint profile's tTotal.
constexpr double kLongMove = 5.0;

}  // namespace

void DumpIfLong(const PreDealData* e, const JumpCommand& c, const char* tag) {
  const TrajPlanData& p = e->trajPlan;
  // Written as a negated comparison so that a NaN tTotal does not dump.
  if (!(p.tTotal > kLongMove)) return;
  const WCSPosition& o = e->jumpMove.origin;
  const WCSPosition& t = e->targetPose;
  const double* s = e->jumpMove.initialPos;
  const double* a = e->targetAngle;
  // The tag precedes every line so that each dumped line can be told apart by caller.
  KernelLog("%s", tag);
  // Labels differ from fields: origPosJump is jumpMove.origin, distPosJump is targetPose.
  KernelLog("origPosJump.xyzr:%lf,%lf,%lf,%lf \r\n", o.x, o.y, o.z, o.r);
  KernelLog("%s", tag);
  KernelLog("distPosJump.xyzr:%lf,%lf,%lf,%lf \r\n", t.x, t.y, t.z, t.r);
  KernelLog("%s", tag);
  KernelLog("jumpMove->initialPos[]:%lf,%lf,%lf,%lf \r\n", s[0], s[1], s[2], s[3]);
  KernelLog("%s", tag);
  KernelLog("preDealData->targetAngle[]:%lf,%lf,%lf,%lf \r\n", a[0], a[1], a[2], a[3]);
  KernelLog("%s", tag);
  // s prints dist and v prints vMax.
  KernelLog("jointNormalData->s: %lf ,jointNormalData->v: %lf ,jointNormalData->jerk: %lf \r\n", p.dist, p.vMax,
            p.jerk);
  KernelLog("%s", tag);
  // t3 prints tConst; T is the total time that triggered the dump.
  KernelLog("jointNormalData->t1: %lf ,jointNormalData->t3: %lf ,jointNormalData->T: %lf \r\n", p.t1, p.tConst,
            p.tTotal);
  KernelLog("%s", tag);
  // Only joint 1's velocity, jerk and acceleration are printed, with the global speed factor and
  // velocity ratio.
  KernelLog(
      "gSysParams.speedFactorRatio: %f ,jointParams->velocity[0]: %f ,jointParams->jerk[0]: %f "
      ",jointParams->acceleration[0]: %f ,commonParams->velocityRatio: %f \r\n",
      static_cast<double>(gSysParams.speedFactorRatio), static_cast<double>(c.joint.velocity[0]),
      static_cast<double>(c.joint.jerk[0]), static_cast<double>(c.joint.acceleration[0]),
      static_cast<double>(c.common.velocityRatio));
  KernelLog("%s", tag);
  KernelLog("jump2Params->startJumpHeight: %f ,jump2Params->endJumpHeight: %f ,jump2Params->zLimit: %f \r\n",
            c.startJumpHeight, c.endJumpHeight, c.zLimit);
}

}  // namespace jump_plan
