/*
 * Two clean-up routines for stops. AlarmStopDeal finishes the entry, drops any pause and empties
 * both command queues, rewinding the queued index to 0. ConveyorStopDeal empties all conveyor
 * object rings, caches and pending objects, and frees the encoder channels.
 */
#include "algs/src/PTP/stopping/queue_drops.h"

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/ring_buffer.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/links/mul_robot_conveyor.h"

namespace {

// Trigger kind of the tracked conveyor after a conveyor stop.
constexpr std::uint8_t kStoppedTriggerKind = 2;

}  // namespace

void AlarmStopDeal() {
  gCmdFinishFlag = 1;
  gPauseCmdFlag = 0;
  gSysParams.runQueuedCmd = 0;
  // Both rings are emptied, so packed commands not yet pre-dealt are lost along with the pre-dealt
  // entries.
  RingBufferClear(&gPackedCmdQueue);
  RingBufferClear(&gPreDealDataQueue);
  gQueuedMotionCmdCurrentIndex = 0;
}

void ConveyorStopDeal() {
  for (auto& conveyor : gObjDataQueue) {
    for (tagRingBuffer& ring : conveyor) RingBufferClear(&ring);
  }
  for (MulRobotConveyor::ObjectData& next : gNextCnvObject) next.available = 0;
  MulRobotConveyor::ClearAllCache();
  gCnvTimeCompensation = 0;
  gSysParams.stopClearedFlags[0] = 0;
  gOutObj.newObject = 0;
  for (tagEncoderChannel& channel : encoder) channel.inUse = 0;
  gConveyor0.dataSource = kStoppedTriggerKind;
}
