/*
 * Re-plans a line entry that is already queued, toward the target it already stores. MOVLNewPlan
 * starts from the joints in gPreDealPos, or from the conveyor origin, and from the entry's present
 * path speed. MOVLPreDealTemp starts from the actual joints, clears the run state and plans from
 * rest. It then may lower the entry's blend time so it fits the motion waiting after it. Any
 * failure raises one alarm through RefuseCartMove and returns with the entry unplanned.
 */
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/planners/cart/cart_command.h"
#include "algs/src/PTP/planners/cart/cart_conveyor.h"
#include "algs/src/PTP/planners/cart/cart_path_check.h"
#include "algs/src/PTP/planners/cart/cart_profile.h"
#include "algs/src/PTP/planners/cart/cart_start.h"
#include "algs/src/PTP/planners/line/line_planner.h"
#include "algs/src/PTP/planners/line/line_span.h"
#include "algs/src/PTP/planners/shared/blend_look_ahead.h"
#include "algs/src/PTP/planners/shared/run_state.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"

void MOVLNewPlan(PackedBaseCmd* cmd, PreDealData* last, PreDealData* entry) {
  const CartCommand c = ReadCartCommand(cmd);
  entry->armOrientation = c.arm ? 1 : 0;
  CopyCartFlags(c, entry);

  const JointTheta start = gPreDealPos.joint;
  // Start joints that fail the check raise alarm 18 before any origin is computed.
  if (!StartJointsValid(start)) {
    RefuseCartMove(18);
    return;
  }
  WCSPosition origin;
  WCSPosition base;
  if (c.refSys) {
    if (!ConveyorOrigin(c, &origin, &base)) return;
  } else {
    origin = OriginOf(start, c, "MOVL ECP origPosBasePlan:%1.3f %1.3f %1.3f %1.3f\r\n",
                      "MOVL ECP origPosECPPlan:%1.3f %1.3f %1.3f %1.3f\r\n");
  }
  // The target is the pose stored by the first plan. Writing it into gPreDealPos.pose makes the
  // next queued command start from it.
  const WCSPosition target = entry->targetPose;
  gPreDealPos.pose = target;
  // For joint (5) and increment (7) targets the elbow side follows the sign of the start j2, as
  // the first plan chose it.
  if (c.ptpMode == 5 || c.ptpMode == 7) entry->armOrientation = start.j2 >= 0.0 ? 1 : 0;
  const bool arm = entry->armOrientation != 0;

  // Conveyor moves skip both reach checks. With the external point on, the pose checked is the
  // base pose that the target stands for.
  if (!c.refSys) {
    WCSPosition check = target;
    if (c.ecpOn) CalECPToBase(&c.ecp, &check);
    JointTheta joints;
    if (PointCheck(&check, &joints, arm, kCheckSingularity, &c.tool) != 0) {
      RefuseCartMove(0);
      return;
    }
    if (!LinePathReachable(origin, target, arm, c)) return;
  }
  CartLimits lim;
  LineSpan span;
  if (!LineToPlan(entry, last, c, origin, target, &lim, &span)) return;
  // The speed is read before the profile is re-planned over it. It is the speed the new profile
  // starts from, so the change of speed has no jump.
  const double vStart = entry->trajPlan.vCurrent;
  StoreLine(entry, origin, start, span);
  PlanCartProfile(entry, last, c, span.L, span.dr, lim, CartPlanRules{vStart, false, true, false, 1e-5}, LineDynOpt);
  KernelLog("MOVL NewPlan tTotal:%1.6lf T:%1.6lf\r\n", entry->trajPlan.tTotal, entry->trajPlan.tTotal);
}

void MOVLPreDealTemp(PackedBaseCmd* cmd, PreDealData* last, PreDealData* entry) {
  const CartCommand c = ReadCartCommand(cmd);
  CopyCartFlags(c, entry);
  // These are the actual joints, not gPreDealPos, because after a stop the robot stands where it
  // halted.
  const JointTheta actual = ActualJoints();
  if (!StartJointsValid(actual)) {
    RefuseCartMove(18);
    return;
  }
  const WCSPosition origin = OriginOf(actual, c, nullptr, nullptr);
  const WCSPosition target = entry->targetPose;
  const LineSpan span = LineSpanOf(origin, target);
  // An empty line ends without an alarm. Unlike LineToPlan, this leaves the previous entry's blend
  // time alone.
  if (LineIsEmpty(span)) {
    entry->trajPlan.noMotion = 1;
    return;
  }
  // The elbow side here is the command's own arm flag.
  if (!c.refSys && !LinePathReachable(origin, target, c.arm, c)) return;
  CartLimits lim;
  if (!CartLimitsFrom(c, &lim)) return;

  // The run state is cleared before the new profile is stored, which matches the zero start speed
  // in its rules.
  ClearRunState(&entry->trajPlan);
  StoreLine(entry, origin, actual, span);
  PlanCartProfile(entry, last, c, span.L, span.dr, lim, CartPlanRules{0.0, true, false, true, 1e-5}, LineDynOpt);
  // The blend time is only lowered when gUsingTrueMotion is zero.
  if (gUsingTrueMotion == 0) LowerBlendTimeToWaitingMotion(entry, c.tool, c.local);

  const TrajPlanData& plan = entry->trajPlan;
  KernelLog("MOVL Temp orig:%1.3f %1.3f %1.3f %1.3f\r\n", origin.x, origin.y, origin.z, origin.r);
  KernelLog("MOVL Temp Line:%1.3f %1.3f %1.3f %1.3f\r\n", span.L, span.sign * span.dr, plan.dist, plan.tTotal);
  KernelLog("MOVL Temp Spd:%1.3f %1.3f %1.3f %1.3f\r\n", plan.vMax, plan.aMax, plan.aMaxDec, plan.jerk);
}
