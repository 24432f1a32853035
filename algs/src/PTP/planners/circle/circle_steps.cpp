/*
 * Checks and profile planning shared by the circle planners. ReadCircle copies the command's
 * motion snapshot with its middle, end and turn count. The start joints, limits, external-tool
 * conversion, coincidence and reach are then checked in turn; a failed check raises its alarm
 * through Refuse and ends the command, except the end-and-middle reach check, which only ends it.
 * StoreCirclePath stores the plan only once its checks pass, and PlanProfile turns the stored arc
 * and rotation into one jerk-limited profile over their combined length.
 */
#include "algs/src/PTP/planners/circle/circle_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "algs/src/PTP/path/circle_geometry.h"
#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"

namespace circle_steps {

namespace {

// Below this a share counts as absent (1e-6 in single precision).
constexpr double kNoShare = 9.999999974752427e-07;
constexpr int kReachPoints = 10;

// Widens the command's single-precision point to double, r included.
WCSPosition poseOf(const tagARCPoint& p) {
  return {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z), static_cast<double>(p.r)};
}

// Compares x, y and z only, each within 1e-5, so two poses that differ only in r count as the same
// point.
bool sameXYZ(const WCSPosition& a, const WCSPosition& b) {
  return std::fabs(a.x - b.x) < 1e-5 && std::fabs(a.y - b.y) < 1e-5 && std::fabs(a.z - b.z) < 1e-5;
}

void logPose(const char* fmt, const WCSPosition& p) { KernelLog(fmt, p.x, p.y, p.z, p.r); }

}  // namespace

CircleInputs ReadCircle(const PackedBaseCmd& cmd) {
  CircleInputs in;
  in.motion = ReadPackedMotion(&cmd);
  const tagCircleCmd move = cmd.body.circle.cmd;
  in.middle = poseOf(move.cirPoint);
  in.end = poseOf(move.toPoint);
  in.turns = move.count;
  return in;
}

// Sets the alarm bit, then marks the command finished; every refusal in this file goes through
// here except the end-and-middle reach check.
void Refuse(unsigned index) {
  AlarmSysSetBit(index, true);
  gCmdFinishFlag = 1;
}

bool CheckStartJoints(const JointTheta& joints, bool hand) {
  const double j[4] = {joints.j1, joints.j2, joints.j3, joints.j4};
  // Starts from the |j2| margin in gSoftLimitPara[8], then ANDs in each joint's bounds, upper at
  // index i and lower at 4 + i. A NaN joint fails every comparison and is refused.
  bool inside = std::fabs(j[1]) >= gSoftLimitPara[8];
  for (int i = 0; i < 4; ++i) inside = inside && j[i] >= gSoftLimitPara[4 + i] && j[i] <= gSoftLimitPara[i];
  if (!inside) {
    Refuse(18);
    return false;
  }
  // The hand flag must match j2's sign: true needs j2 >= 0 and false needs j2 < 0, so j2 exactly 0
  // belongs to the true hand.
  if ((j[1] < 0.0 && hand) || (j[1] >= 0.0 && !hand)) {
    Refuse(22);
    return false;
  }
  return true;
}

bool TakeLimits(const tagPTPParamsBlock& params, PathLimits* out) {
  // Example: speedFactorRatio 50, xyzVelocity 200 and xyzVelocityRatio 80 give 0.5 * 200 * 80 /
  // 100 = 80.
  const double g = static_cast<double>(gSysParams.speedFactorRatio) / 100.0;
  const tagPTPCoordinateParams base = params.coordinate;
  const tagPTPCommonParams pct = params.common;
  const auto scaled = [g](float value, float percent) {
    return g * static_cast<double>(value) * static_cast<double>(percent) / 100.0;
  };
  *out = {scaled(base.xyzVelocity, pct.xyzVelocityRatio),
          scaled(base.xyzAcceleration, pct.xyzAccelerationRatio),
          scaled(base.xyzJerk, pct.xyzJerkRatio),
          scaled(base.rVelocity, pct.rVelocityRatio),
          scaled(base.rAcceleration, pct.rAccelerationRatio),
          scaled(base.rJerk, pct.rJerkRatio)};
  // *out is written before the check, so a refused call still leaves the scaled values in it.
  const double all[6] = {out->v, out->a, out->j, out->vR, out->aR, out->jR};
  // A NaN limit is refused with the small ones.
  if (std::any_of(all, all + 6, [](double x) { return !(x >= 1e-5); })) {
    Refuse(26);
    return false;
  }
  return true;
}

void ToExternalTool(const tagToolParams& ecp, WCSPosition* start, WCSPosition* middle, WCSPosition* end) {
  // The poses are overwritten in place, each logged before and after CalECPToTool.
  logPose("Circle ECP origPosBasePlan:%1.3f %1.3f %1.3f %1.3f\r\n", *start);
  CalECPToTool(&ecp, start);
  logPose("Circle ECP origPosECPPlan:%1.3f %1.3f %1.3f %1.3f\r\n", *start);
  logPose("Circle ECP midPosBasePlan:%1.3f %1.3f %1.3f %1.3f\r\n", *middle);
  logPose("Circle ECP endPosBasePlan:%1.3f %1.3f %1.3f %1.3f\r\n", *end);
  CalECPToTool(&ecp, middle);
  CalECPToTool(&ecp, end);
  logPose("Circle ECP midPosECPPlan:%1.3f %1.3f %1.3f %1.3f\r\n", *middle);
  logPose("Circle ECP endPosECPPlan:%1.3f %1.3f %1.3f %1.3f\r\n", *end);
}

bool EndAndMiddleReachable(const CircleInputs& in, const WCSPosition& end, const WCSPosition& middle,
                           JointTheta* endJoints) {
  JointTheta middleJoints;
  // When the end fails the middle is not checked.
  if (PointCheck(&end, endJoints, in.motion.arm, kCheckSingularity, &in.motion.toolParams) != 0 ||
      PointCheck(&middle, &middleJoints, in.motion.arm, kCheckSingularity, &in.motion.toolParams) != 0) {
    gCmdFinishFlag = 1;
    return false;
  }
  return true;
}

bool Distinct(const WCSPosition& start, const WCSPosition& middle, const WCSPosition& end) {
  if (sameXYZ(middle, start) || sameXYZ(end, start) || sameXYZ(end, middle)) {
    Refuse(19);
    return false;
  }
  return true;
}

bool HasLength(const CirlPlanPara& plan) {
  // Refused only when both are short: any rotation of at least 1e-5 passes even with a zero sweep.
  if (plan.radius * plan.angle < 1e-5 && plan.rTravel < 1e-5) {
    Refuse(19);
    return false;
  }
  return true;
}

bool ReachAlongPath(const CircleInputs& in, const WCSPosition& start, double endR, const CirlPlanPara& plan,
                    WCSPosition* pathEnd, JointTheta* endJoints) {
  // r advances in step with the sweep: sample i takes i/10 of both the angle and the rotation, so
  // a sweep of 90 is checked at 9, 18, ... 90.
  const double dr = endR - start.r;
  for (int i = 1; i <= kReachPoints; ++i) {
    WCSPosition point;
    TP_CalcCirclePtForScara(start, plan.rotation, plan.centre, plan.radius, i * plan.angle / kReachPoints,
                            i * dr / kReachPoints, &point);
    // pathEnd is taken before the external-tool conversion, so it stays in path coordinates while
    // the joints come from the base pose.
    if (i == kReachPoints) *pathEnd = point;
    if (in.motion.eCPFlag) CalECPToBase(&in.motion.ecpParams, &point);
    JointTheta joints;
    if (InverseCalBase(&point, in.motion.arm, &joints, kCheckSingularity, &in.motion.toolParams) != kKinOk) {
      Refuse(29);
      return false;
    }
    if (i == kReachPoints) *endJoints = joints;
  }
  return true;
}

void PlanProfile(PreDealData* entry, const PathLimits& limits, bool halve) {
  // The path runs over the hypotenuse of arc length and rotation: arc 30 and rotation 40 give
  // length 50, arcShare 0.6 and arcDeltaR 0.8 times arcRDir. A nonzero length is a precondition,
  // since both shares divide by it.
  const double arc = entry->arcRadius * entry->arcAngle;
  const double travel = entry->arcRTravel;
  const double length = std::sqrt(arc * arc + travel * travel);
  const double k1 = arc / length;
  const double k2 = entry->arcRDir * travel / length;
  entry->arcShare = k1;
  entry->arcDeltaR = k2;

  double v, a, j;
  if (arc < kNoShare) {
    v = limits.vR;
    a = limits.aR;
    j = limits.jR;
  } else if (travel < kNoShare) {
    v = limits.v;
    a = limits.a;
    j = limits.j;
  } else {
    v = std::min(limits.v / k1, std::fabs(limits.vR / k2));
    a = std::min(limits.a / k1, std::fabs(limits.aR / k2));
    j = std::min(limits.j / k1, std::fabs(limits.jR / k2));
  }
  if (halve) {
    a /= 2.0;
    j /= 2.0;
  }

  TrajPlanData& profile = entry->trajPlan;
  profile.dist = length;
  profile.vMax = v;
  profile.aMax = a;
  profile.aMaxDec = a;
  profile.jerk = j;
  profile.vStart = 0.0;
  profile.vEnd = 0.0;
  profile.period = gPeriodTime;
  profile.noMotion = 0;
  TrajPlan(&profile);

  // The blend time is a percentage of the acceleration time: tAcc 0.2 and transition 50 give 0.1.
  // Both jerks take the jerk TrajPlan left in the profile.
  entry->blendTime = profile.tAcc * entry->transition / 100.0;
  entry->pathJerk = profile.jerk;
  entry->baseJerk = profile.jerk;
}

void StoreCircleStart(const CirlPlanPara& plan, const WCSPosition& start, const JointTheta& startJoints,
                      PreDealData* entry) {
  StoreArcPlan(plan, entry);
  entry->arcOrigin = start;
  entry->arcStartJoints[0] = startJoints.j1;
  entry->arcStartJoints[1] = startJoints.j2;
  entry->arcStartJoints[2] = startJoints.j3;
  entry->arcStartJoints[3] = startJoints.j4;
}

bool StoreCirclePath(const CircleInputs& in, const WCSPosition& start, const JointTheta& startJoints, double endR,
                     const CirlPlanPara& plan, PreDealData* entry, WCSPosition* pathEnd, JointTheta* pathJoints,
                     PathLimits* limits) {
  // The checks come before StoreCircleStart, so a refused plan leaves the entry untouched, though
  // pathEnd, pathJoints and limits may already be written.
  if (!HasLength(plan)) return false;
  if (!ReachAlongPath(in, start, endR, plan, pathEnd, pathJoints)) return false;
  if (!TakeLimits(in.motion.ptpParams, limits)) return false;
  StoreCircleStart(plan, start, startJoints, entry);
  return true;
}

}  // namespace circle_steps
