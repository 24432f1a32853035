/*
 * Runs the enable check, the idle timeout that drops the enable request, and the homing and
 * pose-reset sequences. HandleEnable starts a check only from all-disabled drives and judges the
 * result after the check window. It sets gDriverAlarmFlag, which ProfileCalculate reads.
 * HandleHoming dispatches by mode to Homing or PoseReset. These share gHomeCmdCount: 0 means the
 * home command is still to be issued, and after that it counts waiting cycles until the drives
 * report done or the count passes kHomingCycles. While waiting, the homed joints' commanded values
 * follow the drive's actual position, so the planner starts from where homing left them.
 */
#include <cstring>

#include "algs/src/PTP/pipeline/planning_start.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/cycle/cycle_steps.h"

namespace {

constexpr std::uint32_t kEnableCheckCycles = 50;  // 0.2 s
constexpr std::uint32_t kDisableIdleCycles = 101;
constexpr std::uint32_t kHomingCycles = 500;      // 2 s
constexpr unsigned kAlarmHoming = 104;
constexpr unsigned kAlarmEnable = 105;
constexpr std::uint32_t kPoseResetFlag = 2;  // joint 2
constexpr int kPoseResetJoint = 1;

// Every joint, not only the selected ones, must report state 3 or 4. Otherwise homing fails at
// once with the homing alarm.
bool ReadyForHoming(const AxesGroupRef& g) {
  for (const AxesGroupJoint& joint : g.m_Joints) {
    if (joint.m_State != 3 && joint.m_State != 4) return false;
  }
  return true;
}

// gSysParams.joint is copied out as four doubles, one entry is changed, and the whole block is
// copied back.
void SetCommandedJoint(int j, double value) {
  double joints[4];
  std::memcpy(joints, &gSysParams.joint, sizeof joints);
  joints[j] = value;
  std::memcpy(&gSysParams.joint, joints, sizeof joints);
}

// Selected joints hold where the drive puts them.
void FollowActual(const AxesGroupRef& g, int j) {
  const double actual = g.m_Joints[j].m_ActPosition;
  SetCommandedJoint(j, actual);
  gRobotAxisMove.nextPos[j] = actual;
  gRobotAxisMove.nextVel[j] = 0.0;
}

// Resetting gHomeCmdCount to 0 makes the next homing request issue its command afresh rather than
// resume the timed-out wait.
void HomingFailed(AxesGroupRef& g) {
  AlarmSysSetBit(kAlarmHoming, true);
  g.m_DriveCmd.HomeFlag = 0;
  gHomeCmdCount = 0;
  gRobotPrfMode = kPrfIdle;
}

void Homing(AxesGroupRef& g) {
  if (!ReadyForHoming(g)) {
    KernelLog("run gRobotPrfMode 353\r\n");
    HomingFailed(g);
    return;
  }
  // Bit j of the low four bits selects joint j. For example, 0x05 homes joints 0 and 2 and leaves
  // joints 1 and 3 untouched.
  const std::uint32_t mask = g_single_joint_mode & 0x0F;
  // The first call only issues the command and zeroes the home positions of the selected joints.
  // Completion is checked from the next cycle on.
  if (gHomeCmdCount == 0) {
    g.m_DriveCmd.HomeFlag = mask;
    KernelLog("run axesGroup->m_DriveCmd.HomeFlag %d\r\n", static_cast<int>(mask));
    for (int j = 0; j < 4; ++j) {
      if ((mask & (1u << j)) != 0) g.m_Joints[j].m_HomePosition = 0.0;
    }
    gHomeCmdCount = 1;
    return;
  }
  bool homing = false;
  for (int j = 0; j < 4; ++j) {
    if ((mask & (1u << j)) == 0) continue;
    // A simulated joint counts as done straight away. Any real selected joint whose drive has not
    // reported m_HomingDone == 1 keeps the sequence running.
    if (gSimulatedFlag[j] == 0 && g.m_Joints[j].m_HomingDone != 1) {
      homing = true;
      KernelLog("run gRobotPrfMode 333\r\n");
    }
    FollowActual(g, j);
  }
  KernelLog("home %1.3f %1.3f %1.3f %1.3f\r\n", g.m_Joints[0].m_ActPosition, g.m_Joints[1].m_ActPosition,
            g.m_Joints[2].m_ActPosition, g.m_Joints[3].m_ActPosition);
  if (!homing) {
    g.m_DriveCmd.HomeFlag = 0;
    KernelLog("run gRobotPrfMode HomeFlag %d\r\n", static_cast<int>(g.m_DriveCmd.HomeFlag));
    gHomeCmdCount = 0;
    gRobotPrfMode = kPrfIdle;
    // The homed joints are the arm's own from here: the next move is planned
    // from them, not from where the arm stood before.
    PlanFromRedefinedJoints();
    return;
  }
  // The counter starts at 1 when the command is issued. It therefore passes 500 on the 500th
  // waiting cycle, and homing fails if any selected joint is still unfinished.
  if (++gHomeCmdCount > kHomingCycles) {
    KernelLog("run gRobotPrfMode 354\r\n");
    HomingFailed(g);
  }
}

// Homes only joint index 1: flag value 2 is its bit. It uses homeOffset instead of zero as the
// home position, then waits and times out as Homing does. Unlike Homing, it leaves nextVel as it
// was.
void PoseReset(AxesGroupRef& g) {
  if (!ReadyForHoming(g)) {
    KernelLog("run gRobotPrfMode 353\r\n");
    HomingFailed(g);
    return;
  }
  if (gHomeCmdCount == 0) {
    g.m_DriveCmd.HomeFlag = kPoseResetFlag;
    g.m_Joints[kPoseResetJoint].m_HomePosition = homeOffset;
    KernelLog("OnResetPose run 363\r\n");
    gHomeCmdCount = 1;
    return;
  }
  const double actual = g.m_Joints[kPoseResetJoint].m_ActPosition;
  SetCommandedJoint(kPoseResetJoint, actual);
  gRobotAxisMove.nextPos[kPoseResetJoint] = actual;
  if (g.m_Joints[kPoseResetJoint].m_HomingDone == 1) {
    g.m_DriveCmd.HomeFlag = 0;
    KernelLog("OnResetPose run gRobotPrfMode HomeFlag %d !!!!!!!!\r\n", static_cast<int>(g.m_DriveCmd.HomeFlag));
    gHomeCmdCount = 0;
    gRobotPrfMode = kPrfIdle;
    PlanFromRedefinedJoints();
    return;
  }
  KernelLog("OnResetPose run 369\r\n");
  if (++gHomeCmdCount > kHomingCycles) {
    KernelLog("OnResetPose run gRobotPrfMode 354\r\n");
    HomingFailed(g);
  }
}

}  // namespace

void HandleEnable(AxesGroupRef& g) {
  if (gHandTeachFlag == 0) {
    // A count of 0 means no check is running. A new one starts only when no drive is enabled yet.
    // It raises the enable request and counts 1 on that cycle.
    if (gEnableCheckCount == 0) {
      if (!NoDriveEnabled(g)) return;
      gEnableCheckCount = 1;
      g.m_EnableRequest = 1;
      // A motion that began this cycle keeps its mode; the check still counts.
      if (gRobotPrfMode == kPrfIdle) gRobotPrfMode = kPrfEnableCheck;
      return;
    }
    ++gEnableCheckCount;
    KernelLog("run enableCheckCount %d gHandTeachFlag %d\r\n", static_cast<int>(gEnableCheckCount), gHandTeachFlag);
    // The count reaches 51 on the 50th cycle after the request. Only then is the result judged,
    // with all four drives required to be on.
    if (gEnableCheckCount <= kEnableCheckCycles) return;
    if (AllDrivesEnabled(g)) {
      gDriverAlarmFlag = 0;
      KernelLog("run ERR_OTHER_ENBLE_sucess!!!!!!\r\n");
    } else {
      gDriverAlarmFlag = 1;
      AlarmSysSetBit(kAlarmEnable, true);
      KernelLog("run ERR_OTHER_ENBLE_FAIL\r\n");
    }
    gEnableCheckCount = 0;
    // Only the check's own mode ends with it: a jog or a move begun meanwhile
    // runs on (idle would end it as finished, unmoved).
    if (gRobotPrfMode == kPrfEnableCheck) gRobotPrfMode = kPrfIdle;
    return;
  }
  // A disable ends a check under way: the next enable checks afresh, with its
  // own enable request, instead of finishing this count with the request
  // dropped meanwhile.
  if (gEnableCheckCount != 0) {
    gEnableCheckCount = 0;
    if (gRobotPrfMode == kPrfEnableCheck) gRobotPrfMode = kPrfIdle;
  }
  // gDisableCount only advances in idle cycles and is not cleared by other modes. The request
  // therefore drops on the 101st idle cycle counted since the last drop.
  if (gRobotPrfMode != kPrfIdle) return;
  if (++gDisableCount >= kDisableIdleCycles) {
    KernelLog("stop disableCount %d\r\n", static_cast<int>(gDisableCount));
    gDisableCount = 0;
    g.m_EnableRequest = 0;
  }
}

void HandleHoming(AxesGroupRef& g) {
  if (gRobotPrfMode != kPrfHoming && gRobotPrfMode != kPrfPoseReset) return;
  KernelLog("run gRobotPrfMode %d gHomeCmdCount %d\r\n", gRobotPrfMode, static_cast<int>(gHomeCmdCount));
  if (gRobotPrfMode == kPrfHoming) {
    Homing(g);
  } else {
    PoseReset(g);
  }
}
