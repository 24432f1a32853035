#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/control/command/command_intake.h"
#include "algs/src/control/command/command_message.h"
#include "algs/src/control/interface/vantrel_interface.h"
#include "lib/common/protocol/command_ids.h"

namespace {

using Id = CommandId;

// Commands whose handler only reads the kernel's state (or computes from the
// request alone) when not queued: safe to run between two cycles.
constexpr CommandId kReadsAlways[] = {
    Id::PointForwardCal,        // point forward calculation
    Id::PointInverseCal,        // point inverse calculation
    Id::GetPose,                // pose in a user and tool frame
    Id::GetEncoder,             // encoder position
    Id::GetAngle,               // joint angles
    Id::GetAllcmdDone,          // all queued commands done
    Id::GetStopStatus,          // stop status
    Id::IODI,                   // one digital input
    Id::IODIEx,                 // digital inputs, packed or one
    Id::QueuedCmdCurrentIndex,  // queue's current index
    Id::QueuedCmdLeftSpace,     // queue's free space
};
// Commands that only read when their write bit is clear.
constexpr CommandId kReadsWhenNotWritten[] = {
    Id::HHTTrigOutputEnabled,  // hand-teach trigger
    Id::ArmOrientation,        // arm orientation
    Id::SpeedFactorParams,     // speed factor
};

bool listed(std::uint16_t id, const auto& list) {
  for (const CommandId entry : list) {
    if (static_cast<std::uint16_t>(entry) == id) return true;
  }
  return false;
}

bool readsOnly(const Packet& packet) {
  if ((packet.ctrl & kCtrlQueued) != 0) return false;
  if (listed(packet.cmdId, kReadsAlways)) return true;
  return (packet.ctrl & kCtrlWrite) == 0 && listed(packet.cmdId, kReadsWhenNotWritten);
}

}  // namespace

void vantrel_answer_read(void* packet, int* answered) {
  if (answered == nullptr) return;
  *answered = 0;
  if (packet == nullptr) return;
  auto* p = static_cast<Packet*>(packet);
  if (!readsOnly(*p)) return;
  // The cycle's own intake, minus the mailbox: the same handler, the same
  // reply. A read is never queued, so the reply's queued bit stays clear.
  tagMessage msg;
  if (MessageFromPacket(*p, &msg) != kMessageTaken) return;
  // Its stages are timed from its own start, not from the last cycle's.
  const OffCycleStamps stamps;
  ExecuteCmd(&msg);
  MessageToPacket(msg, p);
  *answered = 1;
}
