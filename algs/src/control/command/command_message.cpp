/*
 * Converts between the core interface's packets and the kernel's tagMessage, and moves one packet
 * through the interface's callbacks. MessageRead returns kMessageNone when there is no interface,
 * no callback or no packet, kMessageRefused when the length field is too large for a kernel
 * message, and kMessageTaken otherwise.
 */
#include "algs/src/control/command/command_message.h"

#include <cstring>

#include "algs/src/common/kernel/core_interface.h"

std::uint32_t MessageFromPacket(const Packet& packet, tagMessage* msg) {
  msg->id = packet.cmdId;
  msg->rw = packet.ctrl & kCtrlWrite;
  msg->isQueued = (packet.ctrl & kCtrlQueued) != 0 ? 1 : 0;
  // A refused packet keeps its id and flags but has no parameters, so the reply sent back for it
  // is empty.
  if (!fitsKernelMessage(packet.length)) {
    msg->paramsLen = 0;
    std::memset(msg->params, 0, sizeof msg->params);
    return kMessageRefused;
  }
  msg->paramsLen = static_cast<std::uint32_t>(packet.paramBytes());
  std::memcpy(msg->params, packet.params, msg->paramsLen);
  // Zeroing the tail means a handler that reads past the request's length sees zeros.
  std::memset(msg->params + msg->paramsLen, 0, sizeof msg->params - msg->paramsLen);
  return kMessageTaken;
}

void MessageToPacket(const tagMessage& msg, Packet* packet) {
  std::memset(packet, 0, sizeof *packet);
  const std::size_t paramsLen = msg.paramsLen < kKernelParamBytes ? msg.paramsLen : kKernelParamBytes;
  packet->setFramedParamBytes(paramsLen);
  packet->cmdId = msg.id;
  packet->ctrl = static_cast<std::uint8_t>((msg.rw & kCtrlWrite) | ((msg.isQueued & 1) << 1));
  if (paramsLen != 0) std::memcpy(packet->params, msg.params, paramsLen);
}

std::uint32_t MessageRead(tagMessage* msg) {
  Packet packet;
  if (gp_core_interface_inst == nullptr || gp_core_interface_inst->getPackage == nullptr) return kMessageNone;
  if (gp_core_interface_inst->getPackage(&packet) == 0) return kMessageNone;
  return MessageFromPacket(packet, msg);
}

std::uint32_t MessageWrite(const tagMessage* msg) {
  Packet packet;
  MessageToPacket(*msg, &packet);
  if (gp_core_interface_inst != nullptr && gp_core_interface_inst->sendPackage != nullptr) {
    gp_core_interface_inst->sendPackage(&packet);
  }
  // Returns 0 even when no send callback is set and nothing goes out.
  return 0;
}
