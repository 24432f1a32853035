#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/control/command/command_intake.h"
#include "algs/src/control/command/command_message.h"
#include "algs/src/control/interface/vantrel_interface.h"

namespace {

// Commands whose handler only reads the kernel's state (or computes from the
// request alone) when not queued: safe to run between two cycles.
constexpr std::uint16_t kReadsAlways[] = {
    8,    // point forward calculation
    9,    // point inverse calculation
    10,   // pose in a user and tool frame
    18,   // encoder position
    26,   // joint angles
    27,   // all queued commands done
    28,   // stop status
    133,  // one digital input
    137,  // digital inputs, packed or one
    246,  // queue's current index
    247,  // queue's free space
};
// Commands that only read when their write bit is clear.
constexpr std::uint16_t kReadsWhenNotWritten[] = {
    41,  // hand-teach trigger
    50,  // arm orientation
    52,  // speed factor
};

bool listed(std::uint16_t id, const auto& list) {
  for (const std::uint16_t entry : list) {
    if (entry == id) return true;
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
