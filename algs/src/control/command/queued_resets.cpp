/*
 * Brings queued execution to rest. ForceStopReset switches it off, marks no motion in execution
 * and empties both rings. DisableDeal sets the hand-teach flag, calls ForceStopReset, then resets
 * the inch movers, the path and load state that depends on the enabled options, and three system
 * flags.
 */
#include "algs/src/control/command/queued_resets.h"

#include "algs/src/PTP/path/blending.h"
#include "algs/src/PTP/path/path.h"
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/teach/inch_teach.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/ring_buffer.h"
#include "algs/src/common/kernel/sys_params.h"

void ForceStopReset() {
  gSysParams.runQueuedCmd = 0;
  gPauseCmdFlag = 0;
  gStartAfterStop = 0;
  // The finish flag set here lets a later start pass the gCmdFinishFlag check in QueuedCmdStart.
  gCmdFinishFlag = 1;
  gTeachMove.velocity = 0.0;
  gTeachMove.targetSpeed = 0.0;
  RingBufferClear(&gPackedCmdQueue);
  RingBufferClear(&gPreDealDataQueue);
  gQueuedMotionCmdCurrentIndex = 0;
}

void DisableDeal() {
  gHandTeachFlag = 1;
  ForceStopReset();
  gInchJoint.Reset();
  gInchCoord.Reset();
  if (gUsingTrueMotion != 0) {
    fstPath = PathInfo{};
    secPath = PathInfo{};
    blendSeg.reset();
  }
  if (gDynamicOptimal != 0) gLoad = _stLoadParams{};
  gSysParams.refSysFlag = 0;
  gSysParams.eCPFlag = 0;
  gSysParams.loadFlag = 0;
}
