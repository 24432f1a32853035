/*
 * Re-plans a stopped circle so that it starts where the arm now stands. The stored plan's in-plane
 * axes are turned by the angle already run, and its travel is shrunk to the remaining arc and
 * rotation. The start is then stored and the run state cleared before a fresh profile is planned
 * from rest.
 */
#include <cmath>
#include <cstring>

#include "algs/src/PTP/planners/circle/circle_planner.h"
#include "algs/src/PTP/planners/circle/circle_steps.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"
#include "algs/src/common/math/fast_trig.h"

using namespace circle_steps;

void CirclePreDealTemp(PackedBaseCmd* cmd, PreDealData* /*prev*/, PreDealData* entry) {
  const CircleInputs in = ReadCircle(*cmd);
  JointTheta current;
  std::memcpy(&current, &gSysParams.joint, sizeof current);
  if (!CheckStartJoints(current, in.motion.arm)) return;

  WCSPosition start;
  tagGPose at{};
  at.joint = current;
  ForwardCalBase(&at, &start, &in.motion.toolParams);
  if (in.motion.eCPFlag) CalECPToTool(&in.motion.ecpParams, &start);

  // The plan turned to start where the arm stands, over what remains.
  const double phi = entry->arcAngleRun;
  const double remaining = entry->arcRemaining;
  const double remainingR = entry->arcRemainingR;
  // With neither arc nor rotation left, there is nothing to re-plan, so the move is refused.
  if (std::fabs(remaining) < 1e-5 && std::fabs(remainingR) < 1e-5) {
    Refuse(19);
    return;
  }
  CirlPlanPara plan = LoadArcPlan(*entry);
  // This rotates the first two axis columns by phi within their plane: at phi = π/2 the x column
  // becomes the old y column, and the y column becomes the negated old x column.
  const double c = cosQ(phi), s = sinQ(phi);
  for (int i = 0; i < 3; ++i) {
    const double u = plan.rotation.m[i][0], v = plan.rotation.m[i][1];
    plan.rotation.m[i][0] = c * u + s * v;
    plan.rotation.m[i][1] = c * v - s * u;
  }
  // Only the magnitude is set here; the plan's rDir is left as it was loaded.
  plan.rTravel = std::fabs(remainingR);
  // A remaining arc of 31.4 on R = 10 gives 3.14 rad.
  plan.angle = remaining / plan.radius;
  PathLimits limits;
  if (!TakeLimits(in.motion.ptpParams, &limits)) return;

  StoreCircleStart(plan, start, current, entry);
  // Nothing of the run before the stop is valid on the turned plan, and the
  // arm is at rest.
  entry->arcTravelled = 0.0;
  entry->trajPlan.vCurrent = 0.0;
  entry->trajPlan.sPrev = 0.0;
  entry->trajPlan.variableSpeed = 0;
  // Halving depends only on this entry's own transition, since no previous entry is considered
  // here.
  PlanProfile(entry, limits, entry->transition > 1e-5);
}
