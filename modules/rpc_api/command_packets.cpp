#include "modules/rpc_api/command_packets.h"

#include <algorithm>
#include <cstring>

#include "lib/common/util/json_util.h"
#include "modules/rpc_api/command_exchange.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

struct ProjectState {
  ProjectState() { zelor::common::util::JsonUtil::getControllerType(controllerType); }
  // Guards reader's reloads and reads: both port threads use it.
  std::mutex mutex;
  JsonProjectReader reader;
  std::string controllerType;
};

}  // namespace

PluginBase& commandPackets() { return CommandExchange::instance(); }

ProjectSettings projectSettings() {
  static ProjectState project;
  return {project.mutex, project.reader, project.controllerType};
}

CommandResult arrived(Packet* packet) {
  if (packet == nullptr) return CommandResult::lost(CommandExchange::lastLoss());
  commandPackets().freePluginPacket(packet);
  return CommandResult::ok();
}

CommandResult replied(Packet* packet, void* record, std::size_t size) {
  if (packet != nullptr) std::memcpy(record, packet->params, std::min(size, sizeof packet->params));
  return arrived(packet);
}

}  // namespace zelor::modules::rpcExecuteApis
