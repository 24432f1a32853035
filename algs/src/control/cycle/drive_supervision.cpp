/*
 * Supervises the drive group each cycle, turning group errors, safety inputs, lost operational
 * state and drive faults into alarm bits, and recovers latched drive faults. CheckDriveFaults
 * latches gDriverAlarmFlag and hand teaching on any faulting joint. While that flag is set,
 * RecoverDriveFaults withholds enable. Once a reset is requested under hand teaching, it holds the
 * drive reset until no joint reports a fault. CheckOperational forces idle and hand teaching when
 * any joint is not operational.
 */
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/cycle/cycle_steps.h"
#include "algs/src/control/cycle/run_scara.h"

namespace {

// This exact id is a group error, and this id plus 1 to 4 names one joint; any other id raises
// nothing.
constexpr std::uint32_t kGroupError = 0xEE20;
constexpr unsigned kAlarmGroupError = 1;  // 2-5: joint 1-4 communication
constexpr unsigned kAlarmEmergencyStop = 85;
constexpr unsigned kAlarmSafeGuard = 86;
constexpr unsigned kAlarmFirstDriveFault = 96;  // 96, 98, 100, 102

}  // namespace

bool AllDrivesEnabled(const AxesGroupRef& g) {
  for (const AxesGroupJoint& joint : g.m_Joints) {
    if (!DriveEnabled(joint)) return false;
  }
  return true;
}

bool NoDriveEnabled(const AxesGroupRef& g) {
  for (const AxesGroupJoint& joint : g.m_Joints) {
    if (DriveEnabled(joint)) return false;
  }
  return true;
}

void CheckGroupErrors(const AxesGroupRef& g) {
  const std::uint32_t error = g.m_GroupErrorId;
  if (error == kGroupError) {
    AlarmSysSetBit(kAlarmGroupError, true);
  } else if (error > kGroupError && error <= kGroupError + 4) {
    // For example 0xEE22 gives joint 2 and alarm bit 3, unless that joint is simulated.
    const unsigned joint = error - kGroupError;  // 1..4
    if (gSimulatedFlag[joint - 1] == 0) AlarmSysSetBit(kAlarmGroupError + joint, true);
  }
}

void CheckSafetyInputs() {
  if (gEmergencyStop != 0) AlarmSysSetBit(kAlarmEmergencyStop, true);
  if (gSafeGuardStop != 0) AlarmSysSetBit(kAlarmSafeGuard, true);
}

void CheckOperational(AxesGroupRef& g) {
  bool allOperational = true;
  for (const AxesGroupJoint& joint : g.m_Joints) allOperational = allOperational && joint.m_Operational != 0;
  if (allOperational) return;
  AlarmSysSetBit(kAlarmEmergencyStop, true);
  // Queued execution is switched off and marked finished, so a later start is not held back by the
  // motion that was cut off.
  gSysParams.runQueuedCmd = 0;
  gCmdFinishFlag = 1;
  gRobotPrfMode = kPrfIdle;
  gHandTeachFlag = 1;
  UpdateServoPos(g);
}

bool RecoverDriveFaults(AxesGroupRef& g) {
  if (gDriverAlarmFlag == 0) return false;
  KernelLog("gDriverAlarm ResetFlag %d\r\n", static_cast<int>(g.m_DriveCmd.ResetFlag));
  StampStage(24);
  // Enable is withdrawn in every cycle while a fault stays latched.
  g.m_EnableRequest = 0;
  StampStage(25);
  // A latched fault is cleared only on request, once no drive reports one.
  if (gDriverResetFlag != 0 && gHandTeachFlag != 0) {
    g.m_DriveCmd.ResetFlag = 1;
    KernelLog("start clear servo alarm, axesGroup->m_DriveCmd.ResetFlag: %d\r\n",
              static_cast<int>(g.m_DriveCmd.ResetFlag));
    bool anyFault = false;
    for (const AxesGroupJoint& joint : g.m_Joints) anyFault = anyFault || DriveFault(joint);
    if (!anyFault) {
      // Only the cycle that finds no faulting drive drops the reset and clears both latches; until
      // then the reset stays asserted each cycle.
      g.m_DriveCmd.ResetFlag = 0;
      gDriverAlarmFlag = 0;
      gDriverResetFlag = 0;
      UpdateServoPos(g);
      KernelLog("end clear servo alarm, axesGroup->m_DriveCmd.ResetFlag: %d\r\n",
                static_cast<int>(g.m_DriveCmd.ResetFlag));
    }
  }
  StampStage(26);
  // True means a fault is latched, whether or not recovery finished in this cycle.
  return true;
}

void CheckDriveFaults(const AxesGroupRef& g) {
  for (int j = 0; j < 4; ++j) {
    const AxesGroupJoint& joint = g.m_Joints[j];
    if (!DriveFault(joint)) continue;
    KernelLog("gDriverAlarm gMaxTorque %1.3f %1.3f %1.3f %1.3f\r\n", gMaxTorque[0], gMaxTorque[1], gMaxTorque[2],
              gMaxTorque[3]);
    KernelLog("MOVJ t0 %d t1 %d Driver %d DRV_ALARM 5 ErrorCode:0x%x/%d\r\n", static_cast<int>(gPeriodCount),
              static_cast<int>(gPeriodCount1), j + 1, joint.m_ErrorCode, static_cast<int>(joint.m_ErrorCode));
    gDriverAlarmFlag = 1;
    gHandTeachFlag = 1;
    // Fault bits are even: joint 1 raises 96 and joint 4 raises 102.
    AlarmSysSetBit(kAlarmFirstDriveFault + 2 * static_cast<unsigned>(j), true);
  }
  StampStage(27);
}
