#include "modules/rpc_api/rpc_execute_api.h"

#include "lib/common/util/json_util.h"
#include "modules/exchange/command_lock.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/exchange/queue_room.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/moves/queue_gate.h"

namespace zelor::modules::rpcExecuteApis {

rpcExecuteApi& rpcExecuteApi::Instance() {
  static rpcExecuteApi instance;
  return instance;
}

rpcExecuteApi::rpcExecuteApi() { zelor::common::util::JsonUtil::getControllerType(m_controllerType); }

rpcExecuteApi::~rpcExecuteApi() = default;

int rpcExecuteApi::processTranslate(Packet* packet) {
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
      case interface::Reserved::kRefused: return 0;
      case interface::Reserved::kNone:
        if (!queueHasRoom(1)) return 0;
        break;
      case interface::Reserved::kTaken: break;
    }
  }
  if (m_exchange.ExchangePackWithRT(packet, sizeof(Packet), nullptr) <= 0) return 0;
  if (motion) noteQueuedMotion(*packet);
  return 1;
}

PluginBase& commandPackets() { return rpcExecuteApi::Instance(); }

ProjectSettings projectSettings() {
  rpcExecuteApi& api = rpcExecuteApi::Instance();
  return {api.m_projectMutex, api.m_projectReader, api.m_controllerType};
}

CommandResult arrived(Packet* packet) {
  if (packet == nullptr) return CommandResult::failed();
  commandPackets().freePluginPacket(packet);
  return CommandResult::ok();
}

}  // namespace zelor::modules::rpcExecuteApis
