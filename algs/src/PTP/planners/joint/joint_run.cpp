/*
 * One control cycle of a joint move. MOVJ advances gPeriodCount, samples the profile for the path
 * distance s, optionally shapes it, and writes initialPos + s * u into gRobotAxisMove.nextPos.
 * During the last blendTime of the move it adds the following move's own displacement, counted by
 * gPeriodCount1, so both run at once. When the profile and its extra delay cycles have passed, the
 * command is finished and the count reset.
 */
#include <cstring>

#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/PTP/planners/cart/path_transforms.h"
#include "algs/src/PTP/planners/joint/joint_planner.h"
#include "algs/src/PTP/planners/shared/parallel_outputs.h"
#include "algs/src/PTP/planners/shared/run_state.h"
#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"

namespace {

constexpr int kJoints = 4;

bool isJointMove(std::uint32_t type) {
  return type == kMotionMovJXYZ || type == kMotionMovJAngle || type == kMotionMovJAngleInc || type == kMotionMovJXYZInc;
}

// Only these following moves add a share during the blend. Any other (lines
// of type 5 or 7 among them) would start partway into its own profile after
// the hand-over while the arm stands at its start, so this move runs alone to
// its end and the next one starts from its beginning.
bool isBlendPartner(std::uint32_t type) {
  return isJointMove(type) || type == kMotionMovLXYZ || type == kMotionArc || type == kMotionCircle;
}

// The share of a following Cartesian move as joint offsets: its pose at tn
// solved against its own start joints. False when the pose cannot be solved
// (alarm 32, 33 or 34 for a singular, unreachable or limit-breaking pose).
bool cartesianShare(double tn, PreDealData* cur, PreDealData* next, double offset[kJoints]) {
  WCSPosition pose;
  const double* startJoints;
  if (next->motionType == kMotionMovLXYZ) {
    pose = next->lineStart;
    startJoints = next->lineStartJoints;
    MOVLTrans(tn, cur, next, &pose);
  } else {
    pose = next->arcOrigin;
    startJoints = next->arcStartJoints;
    if (next->motionType == kMotionArc) {
      MOVCTrans(tn, cur, next, &pose);
    } else {
      CircleTrans(tn, cur, next, &pose);
    }
  }
  // The pose goes to base coordinates with this move's station tool when this move uses the
  // external tool.
  if (cur->externalToolFlag != 0) CalECPToBase(&cur->stationToolParams, &pose);
  JointTheta joints{};
  const int code = InverseCalBase(&pose, next->armOrientation != 0, &joints, kCheckSingularity, &next->toolParams);
  if (code != kKinOk) {
    if (code == kKinSingular) AlarmSysSetBit(32, true);
    if (code == kKinOutOfReach) AlarmSysSetBit(33, true);
    if (code == kKinSoftLimit) AlarmSysSetBit(34, true);
    return false;
  }
  // Offsets are measured from the next move's stored start joints, not from this move's set point.
  offset[0] = joints.j1 - startJoints[0];
  offset[1] = joints.j2 - startJoints[1];
  offset[2] = joints.j3 - startJoints[2];
  offset[3] = joints.j4 - startJoints[3];
  return true;
}

}  // namespace

void MOVJ(PreDealData* cur, PreDealData* next) {
  TakeEntryLoad(*cur);
  TrajPlanData& plan = cur->trajPlan;
  const JointMove& move = cur->jointMove;

  // An entry planned with no motion finishes on its first cycle: a pending pause is cleared and
  // the set point jumps to targetAngle.
  if (plan.noMotion != 0) {
    gCmdFinishFlag = 1;
    if (gPauseCmdFlag != 0) {
      gPauseCmdFlag = 0;
      gSysParams.runQueuedCmd = 0;
    }
    std::memcpy(gRobotAxisMove.nextPos, cur->targetAngle, sizeof gRobotAxisMove.nextPos);
    return;
  }

  const double period = gPeriodTime;
  gPeriodCount += 1;
  const double t = gPeriodCount * period;
  if (gPeriodCount == 1 && gAccType == 0) {
    KernelLog("MOVJ target %1.5lf %1.5lf %1.5lf %1.5lf t1 %1.5f\r\n", cur->targetPose.x, cur->targetPose.y,
              cur->targetPose.z, cur->targetPose.r, plan.t1);
  }
  if (gPeriodCount1 == 1 && next != nullptr) {
    KernelLog("CP MOVJ target %1.5lf %1.5lf %1.5lf %1.5lf\r\n", next->targetPose.x, next->targetPose.y,
              next->targetPose.z, next->targetPose.r);
  }

  const double T = plan.tTotal;
  double s;
  // vCurrent is a backward difference over one period, the speed a speed-change re-plan starts
  // from.
  if (t <= T) {
    const double sPrev = JointCalc(&plan, t - period);
    s = JointCalc(&plan, t);
    plan.sPrev = sPrev;
    plan.vCurrent = (s - sPrev) / period;
  } else {
    s = plan.dist;
  }
  // The move ends delay2 cycles after T, with s held at the full distance meanwhile.
  if (t >= T + strLocalVar[0].delay2 * period) plan.noMotion = 1;

  double offset[kJoints] = {};
  // Blending starts on the first cycle with t > T - blendTime + period: T 1.0, blendTime 0.2 and
  // period 0.004 give t = 0.808, cycle 202.
  if (next != nullptr && t > T - cur->blendTime + period && isBlendPartner(next->motionType)) {
    gPeriodCount1 += 1;
    // The next move's shaping history is reset on its first blend cycle.
    if (gPeriodCount1 == 1 && gInputShaping != 0) vInitHistoryData(1, 0.0);
    const double tn = gPeriodCount1 * period;
    if (isJointMove(next->motionType)) {
      MOVJTrans(tn, next, offset);
    } else if (!cartesianShare(tn, cur, next, offset)) {
      gCmdFinishFlag = 1;
      return;
    }
  }

  if (gInputShaping != 0) {
    // The shaping history starts from s once while endFlag is clear, and again on each move's
    // first cycle.
    if (strLocalVar[0].endFlag == 0) {
      vInitHistoryData(0, s);
      strLocalVar[0].endFlag = 1;
    }
    if (gPeriodCount == 1) vInitHistoryData(0, s);
    vCalcInputShaping(0, s, &s);
  }

  for (int i = 0; i < kJoints; ++i) gRobotAxisMove.nextPos[i] = move.initialPos[i] + s * move.u[i] + offset[i];
  ParallelIOControl(cur);

  // Without a following move the set point snaps to targetAngle and endFlag clears; with one, the
  // blended offset stays in this last set point.
  if (plan.noMotion != 0) {
    if (next == nullptr) {
      std::memcpy(gRobotAxisMove.nextPos, cur->targetAngle, sizeof gRobotAxisMove.nextPos);
      strLocalVar[0].endFlag = 0;
    }
    gPeriodCount = 0;
    gCmdFinishFlag = 1;
  }
}

// Saturating ratio: with limit 2, x = 3 gives 1, x = -5 gives -1 and x = 1 gives 0.5.
float signModified(float x, float limit) {
  if (x > limit) return 1.0f;
  if (x < -limit) return -1.0f;
  return x / limit;
}
