/*
 * Runs one control cycle's motion work in a fixed order: queue preparation, feedback sampling, the
 * profile stage, conveyor tracking, drive supervision, and last the drive set values and commands.
 */
#include "algs/src/control/cycle/run_scara.h"

#include "algs/src/PTP/pipeline/entry_runner.h"
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/pipeline/pre_deal.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/control/command/queued_exec_handlers.h"
#include "algs/src/control/cycle/cycle_steps.h"
#include "algs/src/control/cycle/profile.h"

void RunSCARA(AxesGroupRef* axesGroup) {
  if (axesGroup == nullptr) return;
  AxesGroupRef& g = *axesGroup;

  // Nothing is planned from, or started on, joints that a homing or pose
  // reset is redefining: queued moves wait for its end.
  if (gRobotPrfMode != kPrfHoming && gRobotPrfMode != kPrfPoseReset) {
    PreDealDataCalculate(&gPackedCmdQueue, &gPreDealDataQueue);
    PreDealDataRunning(&gPreDealDataQueue);
  }
  for (int j = 0; j < 4; ++j) {
    // Feedback is refreshed before the profile stage, so every later step of this cycle sees this
    // cycle's actual values.
    gServoFeedBack[j].position = g.m_Joints[j].m_ActPosition;
    gServoFeedBack[j].velocity = g.m_Joints[j].m_ActVelocity;
    gServoFeedBack[j].torque = g.m_Joints[j].m_ActTorque;
  }
  Profile(&g);
  StartAfterStop();

  UpdateTrack();
  RefillNextConveyorObject();

  CheckGroupErrors(g);
  CheckSafetyInputs();
  CheckOperational(g);
  // While drive faults are being recovered, enabling and homing wait for a later cycle.
  if (!RecoverDriveFaults(g)) {
    HandleEnable(g);
    HandleHoming(g);
  }
  CheckDriveFaults(g);

  HandleEncoderReset(g);
  UpdateEncoderChannels(g);
  HandleLatch(g);
  WriteSetValues(g);
  ServoModeSwitch(g);
  EnableCompensation(g);
}
