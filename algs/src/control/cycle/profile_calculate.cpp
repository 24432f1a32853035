/*
 * Chooses this cycle's set-point generator from gRobotPrfMode. Idle zeroes the speeds and the
 * teach move, and jogs run joint or Cartesian teach, or inching when it is set. Execute plays back
 * the pre-processed motion, and the conveyor stop runs its smooth stop.
 */
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/stopping/joint_stops.h"
#include "algs/src/PTP/stopping/playback.h"
#include "algs/src/PTP/teach/inch_teach.h"
#include "algs/src/PTP/teach/jog_teach.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/cycle/profile.h"

void ProfileCalculate() {
  // A system alarm only marks the command finished, and the generator below still runs. A failed
  // enable check stops here, so no set point is generated.
  if (AlarmSysCheck() != 0) {
    KernelLog("ProfileCalculate  AlarmSysCheckAll()==true, gCmdFinishFlag=true   \r\n");
    gCmdFinishFlag = 1;
  }
  if (gDriverAlarmFlag != 0) {
    KernelLog("ProfileCalculate  gDriverAlarmFlag==true, gCmdFinishFlag=true  return!! \r\n");
    gCmdFinishFlag = 1;
    return;
  }
  const bool inching = gSysParams.inchParams.isInch != 0;
  switch (gRobotPrfMode) {
    case kPrfIdle:
      for (double& v : gRobotAxisMove.nextVel) v = 0.0;
      gTeachMove = {};
      gCmdFinishFlag = 1;
      break;
    case kPrfJogJoint:
      if (inching) {
        gInchJoint.Inch();
      } else {
        JointTeach(gTeachMode);
      }
      // A jog clears any pending pause on every cycle it runs.
      gPauseCmdFlag = 0;
      break;
    case kPrfJogCartesian:
      if (inching) {
        gInchCoord.Inch();
      } else {
        CrdTeach(gTeachMode);
      }
      gPauseCmdFlag = 0;
      break;
    case kPrfExecute:
      PlayBack(&gPreDealData, gpNextPreDealData);
      break;
    case kPrfConveyorStop:
      ConvSmoothStopS();
      break;
    // Other modes, stop mode among them, generate nothing here. JointAngleToPulse runs the stop
    // later in the stage.
    default:
      break;
  }
}
