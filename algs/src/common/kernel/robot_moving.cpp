/*
 * Reports whether any joint's commanded speed for this cycle exceeds 1e-5 in magnitude, and logs
 * the answer on every call.
 */
#include "algs/src/common/kernel/robot_moving.h"

#include <cmath>

#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/motion_state.h"

namespace {
constexpr double kMovingSpeed = 1e-5;
}

bool IsRobotMoving() {
  bool moving = false;
  for (const double speed : gRobotAxisMove.nextVel) {
    if (std::fabs(speed) > kMovingSpeed) moving = true;
  }
  KernelLog("IsRobotMoving : %d \r\n ", moving ? 1 : 0);
  return moving;
}
