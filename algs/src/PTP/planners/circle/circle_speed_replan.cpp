#include <cmath>

#include "algs/src/PTP/path/circle_geometry.h"
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/planners/circle/circle_planner.h"
#include "algs/src/PTP/planners/circle/circle_steps.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"
#include "algs/src/common/kinematics/kinematics_constants.h"

using namespace circle_steps;

void CircleNewPlan(PackedBaseCmd* cmd, PreDealData* /*prev*/, PreDealData* entry) {
  const CircleInputs in = ReadCircle(*cmd);

  // Whole turns still ahead, and the middle of the part turn before them.
  const CirlPlanPara old = LoadArcPlan(*entry);
  const double R = old.radius;
  const double k1 = entry->arcShare;
  const double k2 = entry->arcDeltaR;
  const double sDone = entry->arcTravelled;
  // A rotation in place has no turns to count and no middle point to place.
  if (!(k1 > 0.0)) {
    Refuse(19);
    return;
  }
  const int turns = static_cast<int>(std::floor((old.angle - sDone * k1 / R) * 0.5 / kKinPi));
  const double wholeTurns = static_cast<double>(static_cast<float>(2 * turns) * 3.1415927f);
  const double sMid = (sDone + R * (old.angle - wholeTurns) / k1) / 2.0;
  entry->arcRemaining = R * old.angle - k1 * sMid;
  entry->arcRemainingR = old.rDir[2] * old.rTravel - k2 * sMid;
  WCSPosition middle;
  TP_CalcCirclePtForScara(entry->arcOrigin, old.rotation, old.centre, R, k1 * sMid / R, k2 * sMid, &middle);

  const JointTheta startJoints = gPreDealPos.joint;
  if (!CheckStartJoints(startJoints, in.motion.arm)) return;
  WCSPosition start;
  tagGPose at{};
  at.joint = startJoints;
  ForwardCalBase(&at, &start, &in.motion.toolParams);
  // The path's own end and middle are checked in base coordinates.
  WCSPosition end = entry->targetPose;
  if (in.motion.eCPFlag) {
    CalECPToBase(&in.motion.ecpParams, &end);
    CalECPToBase(&in.motion.ecpParams, &middle);
  }
  JointTheta endJoints, joints;
  if (!EndAndMiddleReachable(in, end, middle, &endJoints)) return;

  if (in.motion.eCPFlag) ToExternalTool(in.motion.ecpParams, &start, &middle, &end);
  if (!Distinct(start, middle, end)) return;
  CirlPlanPara plan;
  if (TP_CirclePlanForScara(start, middle, end, &plan, turns, true) != 0) {
    Refuse(28);
    return;
  }
  WCSPosition pathEnd;
  PathLimits limits;
  if (!StoreCirclePath(in, start, startJoints, end.r, plan, entry, &pathEnd, &joints, &limits)) return;
  PlanProfile(entry, limits, false);

  // The re-planned path ends where the fresh one did: targetPose stays.
  entry->targetAngle[0] = endJoints.j1;
  entry->targetAngle[1] = endJoints.j2;
  entry->targetAngle[2] = endJoints.j3;
  entry->targetAngle[3] = endJoints.j4;
  gPreDealPos.joint = endJoints;
  gPreDealPos.pose = entry->targetPose;
}
