/*
 * Moves conveyor objects between this controller and the multi-robot conveyor bus for conveyor 0.
 * UpdateTrack offers the oldest queued object of each robot slot to the bus and drops it once
 * accepted. RefillNextConveyorObject, when the next-object record is empty, reads the object
 * posted for this robot's slot, copies it in and clears it on the bus.
 */
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/ring_buffer.h"
#include "algs/src/common/links/mul_robot_conveyor.h"
#include "algs/src/control/command/command_intake.h"
#include "algs/src/control/cycle/cycle_steps.h"

namespace {

// Robots along the conveyor are slots 0..kConveyorRobotSlots - 1; a robot
// without a configuration (id 0) has no slot and leaves the bus alone.
bool ValidSlot(int slot) { return slot >= 0 && slot < kConveyorRobotSlots; }

}  // namespace

void UpdateTrack() {
  // The robot count is capped at the slot count so the ring index stays in range.
  const int robots = gRobotInLine < kConveyorRobotSlots ? gRobotInLine : kConveyorRobotSlots;
  for (int i = 0; i < robots; ++i) {
    tagRingBuffer& ring = gObjDataQueue[0][i];
    if (ring.isEmpty != 0) continue;
    auto* obj = reinterpret_cast<MulRobotConveyor::ObjectData*>(RingBufferAt(&ring, 0));
    const int result = MulRobotConveyor::UpdateObj(i, *obj);
    KernelLog("UpdateTrack: comNum = %d robotiD = %d result = %d\r\n", 0, i, result);
    // A nonzero result keeps the object at the head of its ring, so it is offered again next
    // cycle.
    if (result == 0) RingBufferDequeue(&ring, nullptr);
  }
}

void RefillNextConveyorObject() {
  MulRobotConveyor::ObjectData& next = gNextCnvObject[0];
  const int slot = gRobotId - 1;
  if (next.available != 0 || !ValidSlot(slot)) return;
  MulRobotConveyor::ObjectData obj{};
  // A failed read leaves the record unavailable and the bus object in place for another try.
  if (MulRobotConveyor::ReadObj(slot, obj) != 0) return;
  next.x = obj.x;
  next.y = obj.y;
  next.r = obj.r;
  next.encCount = obj.encCount;
  next.attribute = obj.attribute;
  next.available = obj.available;
  KernelLog("gNextCnvObject: x = %.2f y = %.2f r = %.2f encCount = %.2f available = %d\r\n",
            static_cast<double>(next.x), static_cast<double>(next.y), static_cast<double>(next.r),
            static_cast<double>(next.encCount), next.available);
  MulRobotConveyor::ClearObj(slot);
}
