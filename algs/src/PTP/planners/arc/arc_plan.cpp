/*
 * Plans an arc command into its pre-deal entry, either freshly from the queue or again over the
 * rest of an arc already planned. MOVCPreDeal takes the start from gPreDealPos in arcStart and
 * brings the middle and end into the planning frame in arcPoints. It then makes the end the
 * entry's target and gPreDealPos.pose, so the next queued move starts from it, before PlanArc fits
 * the circle and the profile. MOVCNewPlan keeps the entry's stored end, takes a new middle on the
 * old arc, and passes the profile's current velocity where the fresh plan passes 0. Any failed
 * check ends the command through RefuseCartMove and leaves the entry unplanned.
 */
#include "algs/src/PTP/path/arc_point.h"
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/planners/arc/arc_planner.h"
#include "algs/src/PTP/planners/arc/arc_span.h"
#include "algs/src/PTP/planners/cart/cart_command.h"
#include "algs/src/PTP/planners/cart/cart_conveyor.h"
#include "algs/src/PTP/planners/cart/cart_start.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"

namespace {

void logPose(const char* format, const WCSPosition& p) { KernelLog(format, p.x, p.y, p.z, p.r); }

// Start of the arc from gPreDealPos: its checks and its origin (base frame,
// or the object's frame on a conveyor).
bool arcStart(const CartCommand& c, ArcPoints* p) {
  // gPreDealPos holds the end of the previously planned move, which arcPoints updates with each
  // arc's end joints.
  p->start = gPreDealPos.joint;
  // On a conveyor the start checks are made inside ConveyorOrigin, and the origin lies in the
  // object's frame.
  if (c.refSys) {
    WCSPosition base;
    if (!ConveyorOrigin(c, &p->origin, &base)) return false;
    logPose("MOVC objPos:%1.3f %1.3f %1.3f %1.3f\r\n", p->origin);
    logPose("MOVC cart:%1.3f %1.3f %1.3f %1.3f\r\n", c.target);
    logPose("MOVC basePos:%1.3f %1.3f %1.3f %1.3f\r\n", base);
    return true;
  }
  if (!StartJointsValid(p->start)) {
    RefuseCartMove(18);
    return false;
  }
  if (!ElbowAgrees(c.arm, p->start.j2)) {
    RefuseCartMove(22);
    return false;
  }
  ForwardCalBase(&gPreDealPos, &p->origin, &c.tool);
  return true;
}

bool reachable(const WCSPosition& pose, const CartCommand& c, JointTheta* joints) {
  // A zero from PointCheck means the pose solves; otherwise the command is ended with alarm 0, so
  // no alarm of its own is raised here.
  if (PointCheck(&pose, joints, c.arm, kCheckSingularity, &c.tool) == 0) return true;
  RefuseCartMove(0);
  return false;
}

// Middle and end from the command into the base frame (a conveyor's stay in
// the object's frame), their reach, then all three against the external
// point when it is on.
bool arcPoints(const CartCommand& c, PreDealData* entry, ArcPoints* p) {
  p->middle = c.middle;
  p->end = c.target;
  if (c.ecpOn && gInputECP != 0) {
    logPose("MOVC Input ECP midPosECPPlan:%1.3f %1.3f %1.3f %1.3f\r\n", p->middle);
    logPose("MOVC Input ECP endPosECPPlan:%1.3f %1.3f %1.3f %1.3f\r\n", p->end);
    CalECPToBase(&c.ecp, &p->middle);
    CalECPToBase(&c.ecp, &p->end);
    logPose("MOVL Input ECP midPosBasePlan:%1.3f %1.3f %1.3f %1.3f\r\n", p->middle);
    logPose("MOVC Input ECP endPosBasePlan:%1.3f %1.3f %1.3f %1.3f\r\n", p->end);
  }
  // Conveyor points stay in the object's frame and are not solved; otherwise the end is solved
  // first, and its joints become the next move's start and the entry's target angles.
  if (!c.refSys) {
    CalCordToBase(&p->middle, &p->middle, &c.local);
    CalCordToBase(&p->end, &p->end, &c.local);
    JointTheta joints;
    if (!reachable(p->end, c, &joints)) return false;
    gPreDealPos.joint = joints;
    const double q[4] = {joints.j1, joints.j2, joints.j3, joints.j4};
    for (int i = 0; i < 4; ++i) entry->targetAngle[i] = q[i];
    if (!reachable(p->middle, c, &joints)) return false;
  }
  if (c.ecpOn) {
    WCSPosition* const points[3] = {&p->origin, &p->middle, &p->end};
    const char* const formats[3][2] = {
        {"MOVC ECP origPosBasePlan:%1.3f %1.3f %1.3f %1.3f\r\n", "MOVC ECP origPosECPPlan:%1.3f %1.3f %1.3f %1.3f\r\n"},
        {"MOVC ECP midPosBasePlan:%1.3f %1.3f %1.3f %1.3f\r\n", "MOVC ECP midPosECPPlan:%1.3f %1.3f %1.3f %1.3f\r\n"},
        {"MOVC ECP endPosBasePlan:%1.3f %1.3f %1.3f %1.3f\r\n", "MOVC ECP endPosECPPlan:%1.3f %1.3f %1.3f %1.3f\r\n"}};
    for (int i = 0; i < 3; ++i) {
      logPose(formats[i][0], *points[i]);
      CalECPToTool(&c.ecp, points[i]);
      logPose(formats[i][1], *points[i]);
    }
  }
  return true;
}

}  // namespace

void MOVCPreDeal(PackedBaseCmd* cmd, PreDealData* last, PreDealData* entry) {
  const CartCommand c = ReadCartCommand(cmd);
  CopyCartFlags(c, entry);
  ArcPoints p;
  if (!arcStart(c, &p) || !arcPoints(c, entry, &p)) return;
  entry->targetPose = p.end;
  gPreDealPos.pose = p.end;
  PlanArc(entry, last, c, p, CartPlanRules{0.0, true, true, false, 1e-5});
}

void MOVCNewPlan(PackedBaseCmd* cmd, PreDealData* last, PreDealData* entry) {
  const CartCommand c = ReadCartCommand(cmd);
  CopyCartFlags(c, entry);
  ArcPoints p;
  if (!arcStart(c, &p)) return;
  if (!c.refSys && c.ecpOn) CalECPToTool(&c.ecp, &p.origin);

  // The new middle lies halfway along what is left of the old arc.
  const double R = entry->arcRadius;
  // A is the old arc's full length and run * arcShare its part already done, so their mean is the
  // middle of what is left. For example, R 100, arcAngle 1 rad, run 40 and share 1 give 0.7 rad,
  // halfway between 0.4 and 1.
  const double A = R * entry->arcAngle;
  const double run = entry->arcTravelled;
  const double angle = (A + run * entry->arcShare) / 2.0 / R;
  const double rIncrement = (entry->arcRDir * entry->arcRTravel + run * entry->arcDeltaR) / 2.0;
  TP_CalcArcPtForScara(entry->arcOrigin, entry->arcRotation, entry->arcCentre, R, angle, rIncrement, &p.middle);
  p.end = entry->targetPose;
  gPreDealPos.pose = p.end;
  PlanArc(entry, last, c, p, CartPlanRules{entry->trajPlan.vCurrent, false, true, false, 1e-5});
}
