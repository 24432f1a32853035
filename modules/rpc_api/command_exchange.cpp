#include "modules/rpc_api/command_exchange.h"

#include <algorithm>
#include <cstring>

#include "modules/exchange/command_lock.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/exchange/queue_room.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/moves/queue_gate.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

// Whether a reply of bytes parameter bytes fills a record of size as fit asks.
bool fits(int bytes, std::size_t size, Fit fit) {
  switch (fit) {
    case Fit::kAny: return true;
    case Fit::kAtLeast: return bytes >= static_cast<int>(size);
    case Fit::kExact: return bytes == static_cast<int>(size);
  }
  return false;
}

// Ok; failed ("-1,{},") when the packet was refused before the queue, with
// the reason (Loss) when the queue or the kernel left it without a reply.
CommandResult exchangePacket(Packet* packet) {
  // A move that the queue would never run is not queued: its handler answers
  // with an error instead of a success for nothing.
  const bool motion = queuesMotion(packet->cmdId, packet->ctrl);
  if (motion) {
    if (const std::optional<std::string_view> why = queueRefusal()) {
      RPC_LOG_ERROR("move {} not queued: {}", packet->cmdId, *why);
      return CommandResult::failed();
    }
  }
  const interface::CommandHold hold;
  // A queued packet is sent only into room made sure of, for its command or
  // for itself.
  if ((packet->ctrl & kCtrlQueued) != 0) {
    switch (interface::takeReservedRoom(queueHasRoom)) {
      case interface::Reserved::kRefused: return CommandResult::lost(Loss::kNoRoom);
      case interface::Reserved::kNone:
        if (!queueHasRoom(1)) return CommandResult::failed();
        break;
      case interface::Reserved::kTaken: break;
    }
  }
  if (m_exchange.ExchangePackWithRT(packet, sizeof(Packet), nullptr) <= 0) return CommandResult::lost(Loss::kNoAnswer);
  if (motion) noteQueuedMotion(*packet);
  return CommandResult::ok();
}

}  // namespace

PacketPool& threadPackets() {
  thread_local PacketPool packets;
  return packets;
}

int PacketCall::processTranslate(Packet* packet) {
  outcome_ = exchangePacket(packet);
  return outcome_ ? 1 : 0;
}

ReplyOutcome PacketCall::take(Packet* packet, void* record, std::size_t size, Fit fit) {
  if (packet == nullptr) return {outcome_ ? CommandResult::failed() : outcome_, 0};
  const int bytes = std::max(packet->paramBytes(), 0);
  const bool whole = fits(bytes, size, fit);
  if (whole && size > 0) std::memcpy(record, packet->params, std::min(size, sizeof packet->params));
  freePluginPacket(packet);
  return {whole ? CommandResult::ok() : CommandResult::failed(), bytes};
}

}  // namespace zelor::modules::rpcExecuteApis
