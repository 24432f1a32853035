/*
 * Both functions reset the look-ahead pose gPreDealPos that queued moves are planned from. The
 * commanded joints are copied, every other field is zeroed, and the pose is computed from those
 * joints. PlanFromRedefinedJoints first empties the pre-processed ring and clears the pause and
 * look-ahead pointers, then takes that same start, so nothing planned on the old joints survives.
 */
#include "algs/src/PTP/pipeline/planning_start.h"

#include <cstring>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/ring_buffer.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/kinematics.h"

void PlanFromCommandedJoints() {
  JointTheta joints;
  std::memcpy(&joints, &gSysParams.joint, sizeof joints);
  gPreDealPos = tagGPose{};
  gPreDealPos.joint = joints;
  W7ForwardCal(&joints, &gPreDealPos.pose);
}

void PlanFromRedefinedJoints() {
  if (gPreDealDataQueue.count != 0 || gPauseCmdFlag != 0) {
    KernelLog("joints redefined: %d planned entries and the pause %d dropped\r\n",
              static_cast<int>(gPreDealDataQueue.count), gPauseCmdFlag);
    RingBufferClear(&gPreDealDataQueue);
    gQueuedMotionCmdCurrentIndex = 0;
  }
  // A paused entry would resume on the old joints, a running one is over.
  gPauseCmdFlag = 0;
  gCmdFinishFlag = 1;
  // Both look-ahead pointers could point into the emptied ring, so they are cleared before
  // planning restarts.
  gpNextPreDealData = nullptr;
  gpThirdPreDealData = nullptr;
  PlanFromCommandedJoints();
  KernelLog("joints redefined: planning from %1.3f %1.3f %1.3f %1.3f\r\n", gPreDealPos.joint.j1, gPreDealPos.joint.j2,
            gPreDealPos.joint.j3, gPreDealPos.joint.j4);
}
