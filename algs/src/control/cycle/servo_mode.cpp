/*
 * Steps a requested servo-mode change across two cycles: the first call writes the mode word and
 * prepares the limits, and the next call sets the execute flag and ends the request.
 * gServoModeSwitch holds the request and gServoModeStep the step; SwitchDone clears both. A
 * refused request raises the servo-mode alarm instead.
 */
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/cycle/cycle_log.h"
#include "algs/src/control/cycle/cycle_steps.h"
#include "algs/src/control/cycle/hand_guiding.h"

namespace {

constexpr unsigned kAlarmServoMode = 161;
constexpr std::uint8_t kTorqueMode = 1;
constexpr std::uint8_t kPositionMode = 0;
constexpr double kTorqueModeSpeedShare = 0.4;

void SwitchDone() {
  gServoModeSwitch = 0;
  gServoModeStep = 0;
}

}  // namespace

void ServoModeSwitch(AxesGroupRef& g) {
  // With no request pending, the execute flag is cleared every cycle.
  if (gServoModeSwitch == 0) {
    g.m_ModeExecute = 0;
    gServoModeStep = 0;
    return;
  }
  // Only the switch into torque mode waits for a quiet kernel; the way back
  // to position mode ends drag teaching under a stop or an alarm too.
  if (gServoMode != kPositionMode && (gDriverAlarmFlag != 0 || gRobotPrfMode != kPrfIdle)) {
    AlarmSysSetBit(kAlarmServoMode, true);
    CYCLE_INFO("gDriverAlarmFlag:%d,  gRobotPrfMode:%d ", gDriverAlarmFlag, gRobotPrfMode);
    SwitchDone();
    return;
  }
  if (gServoMode == kTorqueMode) {
    if (gRobotEnableFlag == 0) {
      AlarmSysSetBit(kAlarmServoMode, true);
      CYCLE_INFO("can not switch ct mode when servo off");
      SwitchDone();
      return;
    }
    if (gServoModeStep == 0) {
      g.m_ModeWord = kTorqueMode;
      for (int j = 0; j < 4; ++j) {
        // Torque mode caps each joint at 40% of its PTP joint speed: 200 gives 80.
        const double velocity = static_cast<double>(gSysParams.ptpParams.joint.velocity[j]) * kTorqueModeSpeedShare;
        g.m_Joints[j].m_Limits.m_MaxVelocityAppl = velocity;
        CYCLE_INFO("axesGroup->m_Joints[%d].m_Limits.m_MaxVelocityAppl : %f", j, velocity);
      }
      SetHandGuiding(true);
      gServoModeStep = 1;
      return;
    }
    g.m_ModeExecute = 1;
    SwitchDone();
    return;
  }
  if (gServoMode == kPositionMode) {
    if (gServoModeStep == 0) {
      g.m_ModeWord = kPositionMode;
      // Position mode clears the applied speed caps back to 0.
      for (AxesGroupJoint& joint : g.m_Joints) joint.m_Limits.m_MaxVelocityAppl = 0.0;
      gHandTeachFlag = 1;
      gServoModeStep = 1;
      return;
    }
    g.m_ModeExecute = 1;
    // Torque-mode factors return to 1 only on the second step, when position mode is executed.
    for (AxesGroupJoint& joint : g.m_Joints) joint.m_TorqueModeFactor = 1.0;
    SetHandGuiding(false);
    SwitchDone();
    return;
  }
  // Any other mode gets its mode word, then ends with the execute flag cleared.
  if (gServoModeStep == 0) {
    g.m_ModeWord = gServoMode;
    gServoModeStep = 1;
    return;
  }
  g.m_ModeExecute = 0;
  SwitchDone();
}
