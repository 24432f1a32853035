/*
 * Caps a move's acceleration, deceleration and jerk so the joint torques stay in bounds. Each
 * entry point builds a MotionCmd in model units: radians, metres, and mm for joint 3 scaled to
 * metres. capWithTorques then plans over getPath's normalised path, takes torque limits from
 * DynamicOptimal at profile boundaries, re-plans, caps again and scales back to the move's
 * distance. The payload is written into the shared dynParam before the torque checks.
 */
#include "algs/src/PTP/planners/shared/dynamic_caps.h"

#include <algorithm>

#include "algs/src/PTP/path/arc_point.h"
#include "algs/src/PTP/path/dynamic_optimal.h"
#include "algs/src/PTP/path/path.h"
#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/common/kernel/core_interface.h"

namespace {

// The dynamic model takes radians from the full double pi, and metres.
constexpr double kModelPi = 3.141592653589793;
// Degrees to radians: 90 degrees become about 1.5708.
constexpr double kRad = kModelPi / 180.0;
constexpr double kMetre = 0.001;

// Joint 3 is in millimetres, the others in degrees.
double jointToModel(int i, double v) { return v * (i == 2 ? kMetre : kRad); }

// A zero direction counts as positive.
int signOf(std::int32_t dir) { return dir < 0 ? -1 : 1; }

void setJointLimits(const TrajPlanData* jointData, MotionCmd& cmd) {
  for (int i = 0; i < 4; ++i) {
    cmd.jointVel[i] = jointToModel(i, jointData[i].vMax);
    cmd.jointAcc[i] = jointToModel(i, jointData[i].aMax);
    // The model receives deceleration equal to acceleration.
    cmd.jointDec[i] = cmd.jointAcc[i];
    cmd.jointJerk[i] = jointToModel(i, jointData[i].jerk);
  }
}

// A joint line between two joint positions in kernel units.
MotionCmd jointLine(const double* from, const double* to, const TrajPlanData* jointData) {
  MotionCmd cmd{};
  cmd.kind = kPathJoint;
  for (int i = 0; i < 4; ++i) {
    // Joint 3 goes from millimetres to metres: 50 mm becomes 0.05.
    cmd.start[i] = jointToModel(i, from[i]);
    cmd.end[i] = jointToModel(i, to[i]);
  }
  setJointLimits(jointData, cmd);
  return cmd;
}

void setPoint(const WCSPosition& p, double* out) {
  out[0] = p.x * kMetre;
  out[1] = p.y * kMetre;
  out[2] = p.z * kMetre;
  out[3] = p.r * kRad;
}

void setCartesianLimits(const TrajPlanData& pos, const TrajPlanData& rot, MotionCmd& cmd) {
  // Acceleration fills both the acceleration and the deceleration slot.
  const double linear[4] = {pos.vMax, pos.aMax, pos.aMax, pos.jerk};
  const double rotation[4] = {rot.vMax, rot.aMax, rot.aMax, rot.jerk};
  for (int k = 0; k < 4; ++k) {
    cmd.linear[k] = linear[k] * kMetre;
    cmd.rotation[k] = rotation[k] * kRad;
  }
}

// Largest acceleration (isAcc) or deceleration of the path parameter that the
// torque bounds allow at boundary k of the plan.
double torqueLimit(const TrajPlanData& plan, int k, bool isAcc, const PathInfo& path, double* tMax, double* tMin) {
  // The limit starts at kNoDynamicBound and is whatever DynamicOptimal leaves in it.
  double limit = kNoDynamicBound;
  DynamicOptimal(plan.motion.pos[k], plan.motion.vel[k], isAcc, path, dynParam, tMax, tMin, limit);
  return limit;
}

// The algorithm shared by the four moves: plan over the path parameter, cap at
// the first check points, re-plan, and cap again at the ends of the constant
// acceleration when the plan has one; scale back to the move's distance.
void capWithTorques(const MotionCmd& cmd, TrajPlanData* profile, std::uint8_t flag, _stLoadFullParams load) {
  PathInfo path{};
  getPath(cmd, path);
  // A path of no extent or no acceleration scale is logged and left unchanged. The negated test
  // also catches NaN.
  if (!(path.extent > 0.0) || !(path.accScale > 0.0)) {
    KernelLog("DynOpt kind %d: empty path, limits unchanged\r\n", static_cast<int>(cmd.kind));
    return;
  }
  // s0 is the move's own distance, kept for scaling back to it.
  const double s0 = profile->dist;
  // q keeps the path's ratio of jerk to acceleration, so the jerk follows the capped acceleration.
  const double q = path.jerkScale / path.accScale;
  profile->dist = path.extent;
  profile->vMax = path.velScale;
  profile->aMax = path.accScale;
  profile->aMaxDec = path.decScale;
  profile->jerk = path.jerkScale;
  TrajPlan(profile);

  // The payload stays in the shared dynParam after this call.
  dynParam.para[dyn_slot::kPayloadMass] = load.weight;
  dynParam.para[dyn_slot::kPayloadInertia] = load.inertia;
  // A nonzero flag halves both torque bounds: a bound of 10 becomes 5.
  const double scale = flag != 0 ? 0.5 : 1.0;
  double tMax[4];
  double tMin[4];
  for (int j = 0; j < 4; ++j) {
    tMax[j] = torMax[j] * scale;
    tMin[j] = torMin[j] * scale;
  }

  // The first caps use boundary 1 for acceleration and boundary 6 for deceleration.
  profile->aMax = std::min(profile->aMax, torqueLimit(*profile, 1, true, path, tMax, tMin));
  profile->aMaxDec = std::min(profile->aMaxDec, torqueLimit(*profile, 6, false, path, tMax, tMin));
  // For example, path jerk 20 and acceleration 4 give q = 5. Capped values of 2 and 3 then give
  // jerk 15.
  profile->jerk = q * std::max(profile->aMax, profile->aMaxDec);
  TrajPlan(profile);

  // A constant-acceleration phase of at most 1e-5 s skips the second cap, and only the scaling is
  // applied.
  if (profile->motion.time[2] - profile->motion.time[1] <= 1e-5) {
    profile->aMax *= s0;
    profile->aMaxDec *= s0;
  } else {
    // The second caps use the ends of the constant phases, boundaries 2 and 5. Multiplying by s0
    // restores move units: 0.5 on the path with s0 = 100 becomes 50.
    profile->aMax = s0 * std::min(profile->aMax, torqueLimit(*profile, 2, true, path, tMax, tMin));
    profile->aMaxDec = s0 * std::min(profile->aMaxDec, torqueLimit(*profile, 5, false, path, tMax, tMin));
  }
  profile->dist = s0;
  profile->vMax *= s0;
  profile->jerk = q * std::max(profile->aMax, profile->aMaxDec);
}

}  // namespace

void MOVJDynOpt(const JointMove& move, const TrajPlanData* jointData, TrajPlanData* profile, std::uint8_t flag,
                _stLoadFullParams load) {
  double target[4];
  // Each joint ends at start plus its signed distance: 10 with distance 30 and accDir −1 ends at
  // −20.
  for (int i = 0; i < 4; ++i) target[i] = move.initialPos[i] + signOf(jointData[i].accDir) * jointData[i].dist;
  capWithTorques(jointLine(move.initialPos, target, jointData), profile, flag, load);
}

void MOVLDynOpt(WCSPosition start, WCSPosition end, TrajPlanData posLimits, TrajPlanData rotLimits,
                TrajPlanData* profile, std::uint8_t flag, _stLoadFullParams load) {
  MotionCmd cmd{};
  cmd.kind = kPathLine;
  setPoint(start, cmd.start);
  setPoint(end, cmd.end);
  setCartesianLimits(posLimits, rotLimits, cmd);
  capWithTorques(cmd, profile, flag, load);
}

void MOVCDynOpt(const CirlPlanPara& arc, WCSPosition start, WCSPosition end, TrajPlanData posLimits,
                TrajPlanData rotLimits, TrajPlanData* profile, std::uint8_t flag, _stLoadFullParams load) {
  // Half the sweep keeps an arc that takes the long way long.
  WCSPosition middle;
  // The middle point lies at half the sweep and half the change in r.
  TP_CalcArcPtForScara(start, arc.rotation, arc.centre, arc.radius, arc.angle / 2.0, (end.r - start.r) / 2.0, &middle);
  MotionCmd cmd{};
  cmd.kind = kPathArc;
  setPoint(start, cmd.start);
  setPoint(middle, cmd.middle);
  setPoint(end, cmd.end);
  setCartesianLimits(posLimits, rotLimits, cmd);
  capWithTorques(cmd, profile, flag, load);
}

void JUMPDynOpt(const JumpMove& move, const TrajPlanData* jointData, TrajPlanData* profile, std::uint8_t flag,
                _stLoadFullParams load, int segment) {
  double target[4];
  for (int i = 0; i < 4; ++i) target[i] = move.initialPos[i] + signOf(jointData[i].accDir) * jointData[i].dist;
  // top is the height of joint 3 after the lift.
  const double top = move.origin.z + signOf(move.lift.accDir) * move.lift.dist;
  double from[4];
  double to[4];
  switch (segment) {
    case kJumpLift:
      // During the lift only joint 3 moves, from the origin z.
      for (int i = 0; i < 4; ++i) from[i] = to[i] = move.initialPos[i];
      from[2] = move.origin.z;
      to[2] = move.origin.z + signOf(profile->accDir) * profile->dist;
      break;
    case kJumpTravel:
      for (int i = 0; i < 4; ++i) {
        from[i] = move.initialPos[i];
        to[i] = target[i];
      }
      // The travel runs at the top height, from the start joints to the target joints.
      from[2] = to[2] = top;
      break;
    case kJumpDescent:
      // The descent stays at the target joints and lowers joint 3 from the top.
      for (int i = 0; i < 4; ++i) from[i] = to[i] = target[i];
      from[2] = top;
      to[2] = top + signOf(profile->accDir) * profile->dist;
      break;
    // An unknown segment is logged and leaves the limits unchanged.
    default:
      KernelLog("JUMPDynOpt segment %d unknown, limits unchanged\r\n", segment);
      return;
  }
  capWithTorques(jointLine(from, to, jointData), profile, flag, load);
}
