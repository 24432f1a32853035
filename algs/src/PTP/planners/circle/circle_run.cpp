#include <cstring>

#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/PTP/planners/cart/path_transforms.h"
#include "algs/src/PTP/planners/circle/circle_planner.h"
#include "algs/src/PTP/planners/shared/run_state.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"

namespace {

// Next entries that add a share to a blend. Any other (a type-5 or type-7
// line among them) starts after this circle has ended: the execution starts
// the next entry at the blend's count, so a counted blend that adds nothing
// would start it partway into its profile.
bool AddsShare(std::uint32_t motionType) {
  return IsMotiontypeBelongto(static_cast<int>(motionType), 0) != 0 || motionType == kMotionMovLXYZ ||
         motionType == kMotionArc || motionType == kMotionCircle;
}

}  // namespace

int Circle(PreDealData* entry, PreDealData* next) {
  TakeEntryLoad(*entry);
  gPeriodCount += 1;
  const double t = gPeriodCount * gPeriodTime;
  WCSPosition pose = entry->targetPose;
  MOVLCMain(t, entry, next, &pose);

  double increments[4] = {0.0, 0.0, 0.0, 0.0};
  if (next != nullptr && t > entry->trajPlan.tTotal - entry->blendTime + gPeriodTime && AddsShare(next->motionType)) {
    gPeriodCount1 += 1;
    if (gPeriodCount1 == 1 && gInputShaping) vInitHistoryData(1, 0.0);
    const double tn = gPeriodCount1 * gPeriodTime;
    switch (next->motionType) {
      case kMotionMovLXYZ:
        MOVLTrans(tn, entry, next, &pose);
        break;
      case kMotionArc:
        MOVCTrans(tn, entry, next, &pose);
        break;
      case kMotionCircle:
        CircleTrans(tn, entry, next, &pose);
        break;
      default:
        MOVJTrans(tn, next, increments);
        break;
    }
  }
  if (entry->externalToolFlag) {
    const tagToolParams ecp = entry->stationToolParams;
    CalECPToBase(&ecp, &pose);
  }

  const tagToolParams tool = entry->toolParams;
  JointTheta joints;
  const int rc = InverseCalBase(&pose, entry->armOrientation != 0, &joints, kCheckSingularity, &tool);
  if (rc != kKinOk) {
    if (rc == kKinSingular) AlarmSysSetBit(32, true);
    if (rc == kKinOutOfReach) AlarmSysSetBit(33, true);
    if (rc == kKinSoftLimit) AlarmSysSetBit(34, true);
    gCmdFinishFlag = 1;
    return rc;
  }
  const double j[4] = {joints.j1, joints.j2, joints.j3, joints.j4};
  for (int i = 0; i < 4; ++i) gRobotAxisMove.nextPos[i] = j[i] + increments[i];
  if (entry->trajPlan.noMotion) {
    if (next == nullptr) {
      // Exactly the planned end: the next queued move starts there.
      for (int i = 0; i < 4; ++i) gRobotAxisMove.nextPos[i] = entry->targetAngle[i];
      strLocalVar[0].endFlag = 0;
    }
    gPeriodCount = 0;
    gCmdFinishFlag = 1;
  }
  return rc;
}
