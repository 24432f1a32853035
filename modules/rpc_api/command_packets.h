#pragma once

// What a command family needs of the exchange: the one reply reader, whose
// packets travel to the data server, the raw text road, and the project
// settings both command ports read.

#include <cstddef>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "lib/common/plugin/plugin_base.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_exchange.h"
#include "modules/rpc_api/command_reply.h"
#include "modules/rpc_api/command_result.h"
#include "utils/json/json_project_reader.h"

namespace zelor::modules::rpcExecuteApis {

// The one reply reader: builds a packet with the builder and its arguments
// (request(&PluginBase::alloc_GetPose, input)), exchanges it with the data
// server and frees the reply. The reply holds the Record its parameters
// carried (as fit allows; none for void) and the step's result: failed
// ("-1,{},") when no reply came, with the exchange's reason (Loss), or when
// the builder refused or the reply did not fit. The caller logs the failure.
template <typename Record = void, Fit fit = Fit::kAny, typename... Params, typename... Given>
Reply<Record> request(Packet* (PluginBase::*build)(Params...), Given&&... given) {
  PacketCall call(threadPackets());
  Packet* packet = (call.*build)(std::forward<Given>(given)...);
  if constexpr (std::is_void_v<Record>) {
    return Reply<void>(call.take(packet, nullptr, 0, fit));
  } else {
    Record record{};
    ReplyOutcome outcome = call.take(packet, &record, sizeof record, fit);
    return Reply<Record>(std::move(outcome), record);
  }
}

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
