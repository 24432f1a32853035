/*
 * Makes the commanded joints and the system joint copy equal to the drives' actual positions, with
 * zero speed.
 */
#include <cstring>

#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/cycle/run_scara.h"

void UpdateServoPos(const AxesGroupRef& g) {
  double joints[4];
  for (int j = 0; j < 4; ++j) joints[j] = g.m_Joints[j].m_ActPosition;
  // Example: joint 3 at 10, joint 4 at 90 and a ratio of 0.5 give 55.
  if (gCouplFlag[3] != 0) joints[2] = joints[2] + joints[3] * gRatioCompToThreeFromFour;
  for (int j = 0; j < 4; ++j) {
    gRobotAxisMove.nextPos[j] = joints[j];
    gRobotAxisMove.nextVel[j] = 0.0;
  }
  std::memcpy(&gSysParams.joint, joints, sizeof joints);
}
