/*
 * Static pools hold the queued planned entries and, for each of three conveyors and ten robot
 * slots, a ring of conveyor objects. InitKernelQueues first initialises the packed command queue,
 * then binds each ring to its pool with the element size, and marks each conveyor's next object
 * unavailable. The same unit holds the executing entry, a copy of its successor, the look-ahead's
 * pointers, the queue indices and the object handed to moves. The rings must be set up before any
 * enqueue or dequeue.
 */
#include "algs/src/PTP/pipeline/kernel_queues.h"

namespace {

PreDealData gPreDealDataPool[kPreDealDataQueueSize];
MulRobotConveyor::ObjectData gObjDataPool[kConveyorCount][kConveyorRobotSlots][kObjDataQueueSize];

}  // namespace

tagRingBuffer gPreDealDataQueue = {};
tagRingBuffer gObjDataQueue[kConveyorCount][kConveyorRobotSlots] = {};

PreDealData gPreDealData = {};
PreDealData gNextPreDealData = {};
// Set by the look-ahead to queued entries, or null when no partner qualifies.
PreDealData* gpNextPreDealData = nullptr;
PreDealData* gpThirdPreDealData = nullptr;

tagGPose gPreDealPos = {};
std::uint64_t gQueuedCmdCurrentIndex = 0;
std::uint64_t gQueuedCmdStartIndex = 0;

MulRobotConveyor::ObjectData gNextCnvObject[kConveyorCount] = {};
tagOutObj gOutObj = {};

void InitKernelQueues() {
  InitPackedCmdQueue();
  RingBufferInit(&gPreDealDataQueue, gPreDealDataPool, kPreDealDataQueueSize, sizeof(PreDealData));
  // No conveyor has a next object waiting until one is handed over.
  for (MulRobotConveyor::ObjectData& next : gNextCnvObject) next.available = 0;
  for (int c = 0; c < kConveyorCount; ++c) {
    for (int r = 0; r < kConveyorRobotSlots; ++r) {
      RingBufferInit(&gObjDataQueue[c][r], gObjDataPool[c][r], kObjDataQueueSize,
                     sizeof(MulRobotConveyor::ObjectData));
    }
  }
}
