#pragma once

// What a command family needs of the exchange: the packet builders, whose
// packets travel to the data server, and the project settings both command
// ports read.

#include <cstddef>
#include <mutex>
#include <string>

#include "lib/common/plugin/plugin_base.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"
#include "utils/json/json_project_reader.h"

namespace zelor::modules::rpcExecuteApis {

// The builders of the command road; a built packet comes back as the data
// server's reply, or null when the exchange failed.
PluginBase& commandPackets();

// The exchange of one built packet: frees the reply; failed ("-1,{},") when
// none came back, with the exchange's reason (Loss). The caller logs the
// failure.
CommandResult arrived(Packet* packet);
// The same for a packet whose reply carries a record: its first size
// parameter bytes are copied into record.
CommandResult replied(Packet* packet, void* record, std::size_t size);

// The raw text road (command id 262): sends name(args joined by ",") to the
// data server's text-command handler; the reply becomes its answer text, or
// "CommunicationError" when no answer came.
void remoteRawCmd(const std::string& name, const Args& args, std::string& reply);

// The project's settings as the command ports hold them: reader is reloaded
// and read under mutex only, both port threads using it.
struct ProjectSettings {
  std::mutex& mutex;
  JsonProjectReader& reader;
  const std::string& controllerType;
};
ProjectSettings projectSettings();

}  // namespace zelor::modules::rpcExecuteApis
