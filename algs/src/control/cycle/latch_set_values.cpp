/*
 * Handles the position latch and writes this cycle's set values to the drives. HandleLatch clears
 * each joint's latch-done flag when gLatchEnable turns off. Once every joint has latched, it
 * publishes the forward-kinematic pose of the latched positions in gstLatchPose. WriteSetValues
 * copies the set positions, latch settings and hand-guiding friction into each joint and reads
 * back the torques. It sets gRobotEnableFlag only when all four drives are enabled.
 */
#include <cstring>

#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kinematics/kinematics.h"
#include "algs/src/control/cycle/cycle_steps.h"
#include "algs/src/control/cycle/hand_guiding.h"

namespace {

std::uint8_t gLastLatchEnable = 0;

}  // namespace

void HandleLatch(AxesGroupRef& g) {
  // Acts only on a change from the previous cycle's gLatchEnable, so the done flags are cleared
  // once per switch-off.
  if (gLatchEnable != gLastLatchEnable) {
    gLastLatchEnable = gLatchEnable;
    if (gLatchEnable != 0) {
      KernelLog("gLatchEnable reset \r\n");
    } else {
      for (AxesGroupJoint& joint : g.m_Joints) joint.m_LatchDone = 0;
      KernelLog("gLatchEnable clean \r\n");
    }
  }
  bool allDone = true;
  for (const AxesGroupJoint& joint : g.m_Joints) allDone = allDone && joint.m_LatchDone != 0;
  if (!allDone) {
    // The pose counts as valid only in cycles where all four joints report a latch. Any joint
    // still pending marks it invalid.
    gstLatchPose.valid = 0;
    return;
  }
  const JointTheta latched{g.m_Joints[0].m_LatchedPos, g.m_Joints[1].m_LatchedPos, g.m_Joints[2].m_LatchedPos,
                           g.m_Joints[3].m_LatchedPos};
  WCSPosition pose;
  ForwardCal(&latched, &pose);
  gstLatchPose = {1, static_cast<float>(pose.x), static_cast<float>(pose.y), static_cast<float>(pose.z),
                  static_cast<float>(pose.r)};
  KernelLog("gstLatchPose is:%d x:%1.3f y:%1.3f z:%1.3f r:%1.3f\r\n", static_cast<int>(gstLatchPose.valid), pose.x,
            pose.y, pose.z, pose.r);
}

void WriteSetValues(AxesGroupRef& g) {
  bool all = true;
  for (int j = 0; j < 4; ++j) {
    AxesGroupJoint& joint = g.m_Joints[j];
    joint.m_LatchEnable = gLatchEnable;
    joint.m_LatchType = gLatchType;
    joint.m_NewSetValues.m_Position = gRobotAxisMove.nextPos[j];
    gTorque[j] = joint.m_ActTorque;
    joint.m_NewSetValues.m_Friction = HandGuidingFriction(j);
    gDriverEnbleFlag[j] = DriveEnabled(joint) ? 1 : 0;
    all = all && gDriverEnbleFlag[j] != 0;
  }
  gRobotEnableFlag = all ? 1 : 0;
  // The drive for joint 2 gets its set point minus joint 3's share, which undoes the coupling
  // added to joint 2 upstream.
  if (gCouplFlag[3] != 0) {
    g.m_Joints[2].m_NewSetValues.m_Position =
        gRobotAxisMove.nextPos[2] - gRobotAxisMove.nextPos[3] * gRatioCompToThreeFromFour;
  }
  StampStage(28);
}
