/*
 * Supplies the base hooks, the pool wrappers and the shared build path of the command clients.
 * send first calls checkQueueBuffer, then takes a zeroed packet and writes the id, control byte
 * and parameters. It then calls the virtual processTranslate, and on failure the packet returns to
 * the pool at once. The null-record and oversized-text helpers only log and return null, without
 * taking a packet.
 */
#include "lib/common/plugin/plugin_base.h"

#include <cstring>

#include "lib/log/line_log.h"

int PluginBase::init(PluginType type) {
  m_pluginType = type;
  return 1;
}

void PluginBase::release() {}

void PluginBase::checkQueueBuffer(bool, int) {}

int PluginBase::processTranslate(Packet* packet) {
  // The base transport frames the packet and reports success, so without an override send returns
  // the framed request itself.
  packet->frame();
  return 1;
}

Packet* PluginBase::allocPluginPacket() { return m_packets->take(); }

void PluginBase::freePluginPacket(Packet* packet) { m_packets->give(packet); }

void PluginBase::clearPluginPacket() { m_packets->clear(); }

Packet* PluginBase::send(const CommandSpec& spec, int isQueued, std::initializer_list<ParamBytes> params) {
  if (spec.queue == CmdQueue::Queueable) checkQueueBuffer(isQueued != 0, 2);

  Packet* packet = allocPluginPacket();
  packet->cmdId = wireId(spec.id);
  std::uint8_t ctrl = spec.dir == CmdDir::Write ? kCtrlWrite : 0;
  // Only the low bit of isQueued counts here, and never for Immediate specs: isQueued 3 sets
  // kCtrlQueued, 2 does not.
  if (spec.queue != CmdQueue::Immediate && (isQueued & 1) != 0) ctrl |= kCtrlQueued;
  packet->ctrl = ctrl;

  // Callers bound their parameters to kKernelParamBytes; the copy stays inside
  // the packet regardless.
  std::size_t length = 0;
  for (const ParamBytes& piece : params) {
    const std::size_t room = kPacketParamCapacity - length;
    // Each piece is cut to the room left. With 10 bytes left, a 16-byte piece copies 10 bytes and
    // later pieces copy nothing.
    const std::size_t size = piece.size < room ? piece.size : room;
    if (size > 0 && piece.data != nullptr) std::memcpy(packet->params + length, piece.data, size);
    length += size;
  }
  packet->setParamBytes(length);

  if (processTranslate(packet) == 0) {
    freePluginPacket(packet);
    return nullptr;
  }
  return packet;
}

Packet* PluginBase::sendTextWithNul(const CommandSpec& spec, int isQueued, const char* text, std::size_t length,
                                    const char* builder) {
  // The +1 counts the NUL appended below, so kKernelParamBytes - 1 is the longest text accepted.
  if (length + 1 > kKernelParamBytes) {
    ZLOG_ERROR("[%s] text of %zu bytes does not fit a packet, nothing sent", builder, length);
    return nullptr;
  }
  const char terminator = '\0';
  return send(spec, isQueued, {{text, length}, {&terminator, 1}});
}

Packet* PluginBase::refuseNull(const char* builder) {
  ZLOG_ERROR("[%s] no record given, nothing sent", builder);
  return nullptr;
}
