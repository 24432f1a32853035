/*
 * Counts consecutive cycles with all drives enabled. For example, with a 0.004 s period and a
 * delay of 1.0, the count latches once it exceeds 250.
 */
#include "algs/src/control/cycle/dynamics_stage.h"

#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"

bool IsFullyEnable(double delay) {
  static bool enabled = false;
  static int count = 0;
  if (enabled) {
    if (gRobotEnableFlag != 0) return true;
    enabled = false;
    count = 0;
    return false;
  }
  if (gRobotEnableFlag != 0) {
    ++count;
    if (count > delay / gPeriodTime) enabled = true;
    return enabled;
  }
  count = 0;
  return false;
}
