/*
 * Called from ResetMotionKernel before and after every KernelCommands test, so each
 * queued-execution test starts with no pause, stop or emergency flag, no entry in execution, zero
 * cycle counters and indices, no conveyor tracking and no path blend.
 */
#pragma once

// Kernel state that starting, pausing and stopping queued execution read or
// write, at load values.

#include <cstring>

#include "algs/src/PTP/path/blending.h"
#include "algs/src/PTP/path/path.h"
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"

namespace zelor::test {

inline void ResetQueuedExecState() {
  gPauseCmdFlag = 0;
  gStartAfterStop = 0;
  gEmergencyStop = 0;
  gCollisionPause = 0;
  gExcitMode = 0;
  gStopMode = 0;
  gStopCmdPlanFlag = 0;
  gPeriodCount = 0;
  gPeriodCount1 = 0;
  gQueuedCmdCurrentIndex = 0;
  gQueuedMotionCmdCurrentIndex = 0;
  gPreDealData = {};
  gPreDealPos = {};
  // Zeroing clears dataSource too, so ConveyorStopped stays false until the code under test
  // records a stop; only the encoder channels' inUse flags are cleared next, their other fields
  // are left.
  gConveyor0 = {};
  for (tagEncoderChannel& channel : encoder) channel.inUse = 0;
  gLoad = {};
  gUsingTrueMotion = 0;
  gDynamicOptimal = 0;
  gAccType = 0;
  gTorqueFeedforward = 0;
  gInputECP = 0;
  gInputShaping = 0;
  fstPath = PathInfo{};
  secPath = PathInfo{};
  blendSeg.reset();
  std::memset(gScaraParams, 0, sizeof gScaraParams);
}

}  // namespace zelor::test
