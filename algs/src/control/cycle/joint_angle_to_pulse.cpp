/*
 * Ends the profile stage. It runs the stop in force during stop mode, turns this cycle's joint set
 * points into speeds and commanded joints, logs the commanded pose, and passes the payload to the
 * dynamics parameters before filling the run data. CalAxisSpeed measures travel from
 * gSysParams.joint to nextPos, so it must run before the set points are copied in. gProfileMotion
 * keeps the previous cycle's motor speeds for its jump check.
 */
#include <cmath>
#include <cstring>

#include "algs/src/PTP/path/dynamic_optimal.h"
#include "algs/src/PTP/stopping/joint_stops.h"
#include "algs/src/PTP/stopping/path_stop.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/kinematics.h"
#include "algs/src/control/cycle/cycle_steps.h"
#include "algs/src/control/cycle/profile.h"
#include "algs/src/control/cycle/run_data_fill.h"

tagProfileMotionInfo gProfileMotion = {};

namespace {

constexpr double kRpmJumpPerSecond = 300000.0;  // 1200 rpm per 4 ms cycle
constexpr unsigned kAlarmFirstRpmJump = 52;     // 52-55

void SetCommandedFromSetPoints() {
  std::memcpy(&gSysParams.joint, gRobotAxisMove.nextPos, sizeof gRobotAxisMove.nextPos);
}

}  // namespace

void RunStop() {
  switch (gStopMode) {
    case kStopEmergency:
      EmergencyStop();
      break;
    case kStopSmooth:
      SmoothStopS();
      break;
    case kStopPath:
      PathStop();
      break;
    case kStopTeach:
      TeachStop();
      break;
    default:
      break;
  }
}

void CalAxisSpeed(bool check) {
  double commanded[4];
  std::memcpy(commanded, &gSysParams.joint, sizeof commanded);
  for (int j = 0; j < 4; ++j) {
    const double travel = gRobotAxisMove.nextPos[j] - commanded[j];
    gRobotAxisMove.nextVel[j] = travel / gPeriodTime;
    const double rpm = MotorRpm(j, travel);
    // The alarm for joint j is 52 + j. It is raised when the motor speed changed by more than the
    // per-cycle limit since the last call.
    if (check && std::fabs(rpm - gProfileMotion.motorRpm[j]) > kRpmJumpPerSecond * gPeriodTime) {
      AlarmSysSetBit(kAlarmFirstRpmJump + j, true);
    }
    gProfileMotion.motorRpm[j] = rpm;
    // commanded still holds the previous cycle's commanded joints, because the new set points are
    // copied in only after this call.
    gProfileMotion.followError[j] = commanded[j] - gActualPosition[j];
  }
}

void JointAngleToPulse(AxesGroupRef& g) {
  if (gRobotPrfMode == kPrfStop) RunStop();

  StampStage(21);
  // There are three cases. Outside hand teach, or with all drives on, the set points are applied.
  // In hand teach with every drive off, the set points follow the actual position with zero speed
  // and no jump check. In hand teach with only some drives on, nothing is updated this cycle.
  if (gHandTeachFlag == 0 || AllDrivesEnabled(g)) {
    CalAxisSpeed(true);
    SetCommandedFromSetPoints();
  } else if (NoDriveEnabled(g)) {
    for (int j = 0; j < 4; ++j) gRobotAxisMove.nextPos[j] = gActualPosition[j];
    SetCommandedFromSetPoints();
    CalAxisSpeed(false);
    // With joint 3 coupled, the set point of joint 2 gains joint 3 times the ratio. WriteSetValues
    // subtracts the same amount, so the drive receives joint 2's actual position.
    if (gCouplFlag[3] != 0) {
      const double coupled = gActualPosition[2] + gActualPosition[3] * gRatioCompToThreeFromFour;
      gRobotAxisMove.nextPos[2] = coupled;
      SetCommandedFromSetPoints();
    }
  }
  StampStage(22);

  if (gExcitMode != 1) {
    JointTheta commanded;
    std::memcpy(&commanded, &gSysParams.joint, sizeof commanded);
    WCSPosition pose;
    ForwardCal(&commanded, &pose);
    KernelLog("S1:%1.3f,%1.3f,%1.3f\r\n", pose.x, pose.y, pose.z);
  }
  // The payload is copied into the dynamics parameters only when dynamic optimisation or torque
  // feedforward uses them.
  if (gDynamicOptimal != 0 || gTorqueFeedforward != 0) {
    dynParam.para[dyn_slot::kPayloadMass] = gLoadFullParams.weight;
    dynParam.para[dyn_slot::kPayloadInertia] = gLoadFullParams.inertia;
    KernelLog("profile load parameters:%d, %1.3f, %1.3f\r\n", gLoadFullParams.index, gLoadFullParams.weight,
              gLoadFullParams.inertia);
  }
  FillRunData(g);
  KernelLog("isRunQueuedCmd:%d, isPauseCmdFlag:%d, isJog:%d, gRobotPrfMode:%d   \r\n", gSysParams.runQueuedCmd,
            gPauseCmdFlag, (gRobotPrfMode == kPrfJogJoint || gRobotPrfMode == kPrfJogCartesian) ? 1 : 0,
            gRobotPrfMode);
  StampStage(23);
}
