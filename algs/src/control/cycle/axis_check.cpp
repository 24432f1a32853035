/*
 * Checks each cycle's next joint step against motor speed and soft limits, sets alarm bits from
 * them, and chooses how a raised alarm stops the arm. AxisCheck compares the next planned position
 * with the commanded one through MotorRpm and rewrites the limit bits. During a jog or enable
 * check it then idles the drives, stops the teach move, or uses JogOffLimit to let motion return
 * inside the limits. In other modes it starts an emergency stop unless the mode already needs
 * none.
 */
#include <cmath>
#include <cstring>

#include "algs/src/PTP/stopping/queue_drops.h"
#include "algs/src/PTP/stopping/stop_finish.h"
#include "algs/src/PTP/stopping/stop_request.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/cycle/profile.h"

namespace {

// A position may pass a soft limit by up to this much before its limit bit is set.
constexpr double kLimitMargin = 0.001;
constexpr unsigned kAlarmFirstOverSpeed = 48;  // 48-51
constexpr unsigned kAlarmFirstOverMax = 64;    // 64, 66, 68, 70
constexpr unsigned kAlarmFirstUnderMin = 65;   // 65, 67, 69, 71
constexpr unsigned kAlarmLastLimit = 71;

void Commanded(double out[4]) { std::memcpy(out, &gSysParams.joint, 4 * sizeof(double)); }

bool AnyLimitAlarm() {
  for (unsigned i = kAlarmFirstOverMax; i <= kAlarmLastLimit; ++i) {
    if (AlarmIsSet(i)) return true;
  }
  return false;
}

void TeachStopWithAlarmDeal() {
  SetStopParams(kStopTeach);
  gTeachMove = {};
  AlarmStopDeal();
}

}  // namespace

// Joint index 2 travels in gScaraMechPara[2] units per turn, the others in 360 degrees per turn.
// For example, 0.6 degrees in a 0.001 s cycle gives 600 deg/s, 1.667 turns/s and 100 per minute,
// which is then divided by that joint's gJointPara[5 + joint].
double MotorRpm(int joint, double travel) {
  const double unit = joint == 2 ? gScaraMechPara[2] : 360.0;
  return (travel / gPeriodTime / unit * 60.0) / gJointPara[5 + joint];
}

void JogOffLimit() {
  double commanded[4];
  Commanded(commanded);
  bool further = false;
  for (int j = 0; j < 4; ++j) {
    const double step = gRobotAxisMove.nextPos[j] - commanded[j];
    // Over-max bits are 64 + 2j and under-min bits 65 + 2j. A step that goes further past a raised
    // limit stops the jog, while a step back toward the range is let through.
    if (AlarmIsSet(kAlarmFirstOverMax + 2 * j) && step > 0.0) further = true;
    if (AlarmIsSet(kAlarmFirstUnderMin + 2 * j) && step < 0.0) further = true;
  }
  if (further) TeachStopWithAlarmDeal();
}

void AxisCheck() {
  double commanded[4];
  Commanded(commanded);
  if (gHandTeachFlag == 0) {
    for (int j = 0; j < 4; ++j) {
      const double rpm = MotorRpm(j, gRobotAxisMove.nextPos[j] - commanded[j]);
      if (std::fabs(rpm) > gAxisSpeedOver[j]) AlarmSysSetBit(kAlarmFirstOverSpeed + j, true);
    }
    // Limit bits are neither set nor cleared while homing. Otherwise each is rewritten every
    // cycle, so it clears once the position is back in range.
    if (gRobotPrfMode != kPrfHoming) {
      for (int j = 0; j < 4; ++j) {
        AlarmSysSetBit(kAlarmFirstOverMax + 2 * j, commanded[j] > gSoftLimitPara[j] + kLimitMargin);
        AlarmSysSetBit(kAlarmFirstUnderMin + 2 * j, commanded[j] < gSoftLimitPara[4 + j] - kLimitMargin);
      }
    }
  }

  const std::uint8_t mode = gRobotPrfMode;
  const bool jogOrEnable = mode == kPrfJogJoint || mode == kPrfJogCartesian || mode == kPrfEnableCheck;
  if (jogOrEnable && AlarmSysCheck() != 0) {
    KernelLog("alarm when jog or enable   \r\n");
    // Under hand teaching no stop is begun: the mode goes idle and every drive enable flag is
    // zeroed.
    if (gHandTeachFlag != 0) {
      gRobotPrfMode = kPrfIdle;
      std::memset(gDriverEnbleFlag, 0, sizeof gDriverEnbleFlag);
    } else if (!AnyLimitAlarm()) {
      KernelLog(" other alarm stop   \r\n");
      TeachStopWithAlarmDeal();
    } else {
      KernelLog(" jog alarm stop   \r\n");
      JogOffLimit();
    }
    return;
  }
  if (AlarmSysCheck() == 0) return;
  KernelLog("alarm when not jog and enable  gRobotPrfMode:%d, gStopMode:%d \r\n", mode, gStopMode);
  // Idle, homing, pose reset, or a stop already of the emergency or teach kind gets no further
  // stop.
  const bool quiet = mode == kPrfIdle || mode == kPrfHoming || mode == kPrfPoseReset ||
                     (mode == kPrfStop && (gStopMode == kStopEmergency || gStopMode == kStopTeach));
  if (quiet) return;
  KernelLog("alarm EMERGENCY_STOP   \r\n");
  SetStopParams(kStopEmergency);
  AlarmStopDeal();
  SystemParamsReset();
}
