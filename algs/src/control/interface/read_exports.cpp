#include <cstring>

#include "algs/src/control/command/command_intake.h"
#include "algs/src/control/command/command_message.h"
#include "algs/src/control/interface/vantrel_interface.h"

namespace {

constexpr std::uint8_t kLengthFieldBytes = 2;  // the length field counts id and control byte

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
  if (!readsOnly(*p) || p->length < kLengthFieldBytes || p->length > kKernelParamBytes + kLengthFieldBytes) return;
  // The cycle's own intake, minus the mailbox: the same handler, the same reply.
  tagMessage msg;
  msg.id = p->cmdId;
  msg.rw = p->ctrl & kCtrlWrite;
  msg.isQueued = 0;
  msg.paramsLen = p->length - kLengthFieldBytes;
  std::memcpy(msg.params, p->params, msg.paramsLen);
  std::memset(msg.params + msg.paramsLen, 0, sizeof msg.params - msg.paramsLen);
  ExecuteCmd(&msg);
  const std::size_t paramsLen = msg.paramsLen < kKernelParamBytes ? msg.paramsLen : kKernelParamBytes;
  std::memset(p, 0, sizeof *p);
  p->length = static_cast<std::uint16_t>(paramsLen + kLengthFieldBytes);
  p->cmdId = msg.id;
  p->ctrl = static_cast<std::uint8_t>(msg.rw & kCtrlWrite);
  if (paramsLen != 0) std::memcpy(p->params, msg.params, paramsLen);
  *answered = 1;
}
