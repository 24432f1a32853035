/*
 * Enters stop mode of the given kind, with the stop not yet planned.
 */
#include "algs/src/PTP/stopping/stop_request.h"

#include <cstdint>

#include "algs/src/common/kernel/motion_state.h"

void SetStopParams(int kind) {
  gRobotPrfMode = kPrfStop;
  gStopMode = static_cast<std::uint8_t>(kind);
  gStopCmdPlanFlag = 0;
}
