#include "modules/rpc_api/command_exchange.h"

#include "modules/exchange/command_lock.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/exchange/queue_room.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/moves/queue_gate.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

// Written by the exchange of each packet, read by arrived() right after it.
thread_local Loss tLastLoss = Loss::kNone;

int lose(Loss why) {
  tLastLoss = why;
  return 0;
}

}  // namespace

CommandExchange& CommandExchange::instance() {
  static CommandExchange exchange;
  return exchange;
}

Loss CommandExchange::lastLoss() { return tLastLoss; }

int CommandExchange::processTranslate(Packet* packet) {
  tLastLoss = Loss::kNone;
  // A move that the queue would never run is not queued: its handler answers
  // with an error instead of a success for nothing.
  const bool motion = queuesMotion(packet->cmdId, packet->ctrl);
  if (motion) {
    if (const std::optional<std::string_view> why = queueRefusal()) {
      RPC_LOG_ERROR("move {} not queued: {}", packet->cmdId, *why);
      return 0;
    }
  }
  const interface::CommandHold hold;
  // A queued packet is sent only into room made sure of, for its command or
  // for itself.
  if ((packet->ctrl & kCtrlQueued) != 0) {
    switch (interface::takeReservedRoom(queueHasRoom)) {
      case interface::Reserved::kRefused: return lose(Loss::kNoRoom);
      case interface::Reserved::kNone:
        if (!queueHasRoom(1)) return 0;
        break;
      case interface::Reserved::kTaken: break;
    }
  }
  if (m_exchange.ExchangePackWithRT(packet, sizeof(Packet), nullptr) <= 0) return lose(Loss::kNoAnswer);
  if (motion) noteQueuedMotion(*packet);
  return 1;
}

}  // namespace zelor::modules::rpcExecuteApis
