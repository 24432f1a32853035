/*
 * Resets shared motion state once a stop has ended. StopFinishDeal finishes the entry, zeroes the
 * speeds, cycle counters and path speed and parameter, and sets the profile mode to idle.
 * SystemParamsReset shares with it the clearing of the planning records and stop flags, and also
 * sets the reset word and turns queued execution off.
 */
#include "algs/src/PTP/stopping/stop_finish.h"

#include <cstring>

#include "algs/src/Dynamics/excitation.h"
#include "algs/src/PTP/path/blending.h"
#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/PTP/path/path.h"
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"

namespace {

// What a finish and a parameter reset both drop: the blended path and the
// load the optimiser planned with.
void clearPlanningRecords() {
  // Each record is cleared only while its mode flag is set; with the flag off it is left as it is.
  if (gUsingTrueMotion != 0) {
    fstPath = PathInfo{};
    secPath = PathInfo{};
    blendSeg.reset();
  }
  if (gDynamicOptimal != 0) gLoad = _stLoadParams{};
}

void clearStopFlags() { std::memset(gSysParams.stopClearedFlags, 0, sizeof gSysParams.stopClearedFlags); }

}  // namespace

void SpeedClear() {
  for (double& v : gRobotAxisMove.nextVel) v = 0.0;
  gTeachMove.velocity = 0.0;
}

void StopFinishDeal() {
  gCmdFinishFlag = 1;
  resetQ();
  SpeedClear();
  gPeriodCount = 0;
  gPeriodCount1 = 0;
  gRobotPrfMode = kPrfIdle;
  // gStopCmdPlanFlag is left at 1, not 0, so a stop routine called again at rest does not plan a
  // new stop.
  gStopCmdPlanFlag = 1;
  clearPlanningRecords();
  clearStopFlags();
  gPreDealData.pathSpeed = 0.0;
  gPreDealData.pathParam = 0.0;
  gEncoderCheckFlag = 0;
  strLocalVar[0].endFlag = 0;
}

void SystemParamsReset() {
  clearPlanningRecords();
  clearStopFlags();
  gSysParams.resetWord = 1;
  gSysParams.runQueuedCmd = 0;
  resetQ();
}
