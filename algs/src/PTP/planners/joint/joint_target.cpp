/*
 * Computes a joint move's target joints and base-frame tool pose from a packed command, starting
 * from the pre-processing position gPreDealPos. Pose modes convert through the user frame and pass
 * the reach check. Joint modes take the command values directly or add them to the present joints,
 * pass the soft-limit test, and get their pose from forward kinematics. gPreDealPos joints change
 * only after a mode succeeds, so the next queued move starts from this target.
 */
#include "algs/src/PTP/planners/joint/joint_target.h"

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"

namespace {

constexpr unsigned kAlarmJointLimit = 18;
constexpr unsigned kAlarmPTPMode = 25;

// In joint modes x, y, z and r carry j1..j4, so the same widening serves both.
WCSPosition commandValues(const tagPTPCmd& cmd) {
  return {static_cast<double>(cmd.x), static_cast<double>(cmd.y), static_cast<double>(cmd.z),
          static_cast<double>(cmd.r)};
}

void toArray(const JointTheta& j, double out[kJointCount]) {
  out[0] = j.j1;
  out[1] = j.j2;
  out[2] = j.j3;
  out[3] = j.j4;
}

JointTheta fromArray(const double in[kJointCount]) { return {in[0], in[1], in[2], in[3]}; }

// A base-frame pose through the reach check (mode 0: every joint, no
// singularity test); the check raises its own alarm.
bool solvePose(const WCSPosition& base, bool arm, const tagToolParams& tool, double target[kJointCount]) {
  JointTheta joints{};
  // On refusal target is left untouched.
  if (PointCheck(&base, &joints, arm, kCheckAllJoints, &tool) != 0) return false;
  toArray(joints, target);
  return true;
}

// Joint targets are tested before they replace the pre-processing joints.
bool acceptJoints(const double target[kJointCount]) {
  if (!JointsWithinSoftLimits(target)) {
    AlarmSysSetBit(kAlarmJointLimit, true);
    return false;
  }
  return true;
}

}  // namespace

bool JointMoveTarget(const PackedMotion& motion, double target[kJointCount], WCSPosition* targetPose) {
  const WCSPosition values = commandValues(motion.ptpCmd);
  const tagToolParams tool = motion.toolParams;
  const tagLocalParams user = motion.localParams;
  switch (motion.ptpCmd.ptpMode) {
    case 1: {
      CalCordToBase(&values, targetPose, &user);
      if (!solvePose(*targetPose, motion.arm, tool, target)) return false;
      break;
    }
    case 8: {
      WCSPosition present;
      // The present pose comes from the joints, not a stored pose, so it matches what the next
      // move starts from.
      ForwardCalBase(&gPreDealPos, &present, &tool);
      CalCordToLocal(&present, &present, &user);
      // The increment is added in the user frame, e.g. user x 100 plus 5 gives 105, then converted
      // back to base.
      present.x += values.x;
      present.y += values.y;
      present.z += values.z;
      present.r += values.r;
      CalCordToBase(&present, targetPose, &user);
      // The arm comes from the sign of the present j2, not the command's arm flag, so the
      // increment keeps the present arm.
      if (!solvePose(*targetPose, gPreDealPos.joint.j2 >= 0.0, tool, target)) return false;
      break;
    }
    case 4:
    case 6: {
      target[0] = values.x;
      target[1] = values.y;
      target[2] = values.z;
      target[3] = values.r;
      if (motion.ptpCmd.ptpMode == 6) {
        double start[kJointCount];
        toArray(gPreDealPos.joint, start);
        // For example start j1 30 plus increment 10 gives target j1 40, tested against the limits
        // afterwards.
        for (int i = 0; i < kJointCount; ++i) target[i] += start[i];
      }
      if (!acceptJoints(target)) return false;
      tagGPose at{};
      at.joint = fromArray(target);
      // tool is applied so targetPose is the tool-tip pose.
      ForwardCalBase(&at, targetPose, &tool);
      break;
    }
    default:
      // target and gPreDealPos are left unchanged.
      AlarmSysSetBit(kAlarmPTPMode, true);
      return false;
  }
  gPreDealPos.joint = fromArray(target);
  return true;
}
