/*
 * SetPayLoad checks one or two numbers and publishes a PayloadRequest record to the payload shared
 * memory. SetLoad relays its arguments unchecked as raw text through remoteRawCmd and wraps
 * whatever answer comes back. PayLoad first requires a known controller type, then checks exactly
 * two numbers and sends a load packet. numbersArgs and secondValue hold the argument checks shared
 * by SetPayLoad and PayLoad.
 */
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "lib/common/ipc/payload_memory_holder.h"
#include "lib/common/ipc/payload_request.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/checks/finite_number.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_result.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/settings/payload_memory.h"
#include "modules/rpc_api/settings/settings_commands.h"
#include "modules/rpc_api/steps/payload_limit.h"

// SetPayLoad (the payload memory), SetLoad (the data server's text command)
// and PayLoad (packet 208, not in the command table).

namespace zelor::modules::rpcExecuteApis {

namespace {

using zelor::common::ipc::PayloadRequest;

// Upper bounds for the first value: SetPayLoad accepts 0..1.5 and PayLoad accepts 0..1000, both
// inclusive of 0.
constexpr double kMaxSetPayLoad = 1.5;
constexpr double kMaxPayLoad = 1000.0;

// Count min..max, all numbers; a failure is logged with its reply.
CommandResult numbersArgs(const Args& args, std::uint8_t min, std::uint8_t max) {
  logArgs(args);
  // A scratch string used only to log a type error. The caller gets its reply from the returned
  // result.
  std::string reply;
  // A count failure is returned without logging here, and its result carries the error to the
  // caller.
  if (const CommandResult count = counted(args, ArgCount::between(min, max)); !count) return count;
  if (const CommandResult type = isDouble(args); !type.answer(reply)) {
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return type;
  }
  return CommandResult::ok();
}

// The second value, when given, must be finite as a float: -30002.
CommandResult secondValue(const Args& args, double& value) {
  // With a single argument, value keeps the caller's 0.0.
  if (args.size() < 2) return CommandResult::ok();
  // Checked apart from isDouble because the value must also be finite once narrowed to float. A
  // number too large for float is refused here with kTypeErrorBase - 1.
  const std::optional<double> second = finiteAsFloat(args[1]);
  if (!second) {
    const CommandResult type = CommandResult::error(kTypeErrorBase - 1);
    RPC_LOG_ERROR("the type of params is wrong: {}", errorReply(kTypeErrorBase - 1));
    return type;
  }
  value = *second;
  return CommandResult::ok();
}

}  // namespace

CommandResult writePayloadMemory(const PayloadRequest& record) {
  const zelor::common::ipc::PayloadMemoryHolder holder;
  // A null memory means it could not be attached. errno is read at once, so the log names that
  // failure.
  if (holder.memory() == nullptr) {
    RPC_LOG_ERROR("payload memory cannot be attached: {}", std::strerror(errno));
    return CommandResult::failed();
  }
  // Fails when the previous request has not been taken within kPayloadPublishWait, and no new
  // record is then written.
  if (!zelor::common::ipc::publishPayloadRequest(holder.memory(), record)) {
    RPC_LOG_ERROR("payload memory busy: the last request was not taken within {} ms",
                  zelor::common::ipc::kPayloadPublishWait.count());
    return CommandResult::failed();
  }
  return CommandResult::ok();
}

void SettingsCommands::SetPayLoad(const Args& args, std::string& reply) {
  if (!numbersArgs(args, 1, 2).answer(reply)) return;
  const double payload = getDouble(args[0]);
  // isDouble has already passed, so getDouble yields a number. Example: 1.6 fails with parameter
  // 1's range error.
  if (!isParamsRangeOk<double>(payload, 0.0, kMaxSetPayLoad, 1).answer(reply)) {
    RPC_LOG_ERROR("the range of the params value is wrong:{}", reply);
    return;
  }
  double second = 0.0;
  if (!secondValue(args, second).answer(reply)) return;

  PayloadRequest record{};
  // The one second value fills all three inertia fields. With one argument they stay zero from the
  // value-initialised record. Example: SetPayLoad(1.2, 0.05) publishes payload 1.2 with inertia
  // 0.05 on X, Y and Z.
  if (args.size() > 1) record.inertiaX = record.inertiaY = record.inertiaZ = static_cast<float>(second);
  record.payload = static_cast<float>(payload);
  if (!writePayloadMemory(record).answer(reply)) return;
  RPC_LOG_INFO("set payload!");
}

void SettingsCommands::SetLoad(const Args& args, std::string& reply) {
  logArgs(args);
  std::string answer;
  // The arguments go unchecked; only the data server judges them.
  remoteRawCmd("SetLoad", args, answer);
  RPC_LOG_INFO("set load!");
  // A refusal of the data server stays in the value, e.g. "0,{-2},".
  reply = answer == "CommunicationError" ? std::string(kFailedReply) : "0,{" + answer + "},";
}

void SettingsCommands::PayLoad(const Args& args, std::string& reply) {
  if (!numbersArgs(args, 2, 2).answer(reply)) return;
  const ProjectSettings project = projectSettings();
  // getPayMax is used here only to reject an unknown controller type with -1. The load's range
  // that follows is the fixed 0..1000, not that maximum.
  if (PayloadLimit::getPayMax(project.controllerType) == -1) {
    RPC_LOG_ERROR("unkowned robot type:{}", project.controllerType);
    CommandResult::failed().answer(reply);
    return;
  }
  const double load = getDouble(args[0]);
  if (!isParamsRangeOk<double>(load, 0.0, kMaxPayLoad, 1).answer(reply)) {
    RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
    return;
  }
  double second = 0.0;
  if (!secondValue(args, second).answer(reply)) return;
  // numbersArgs demanded exactly two numbers and secondValue has succeeded, so second always holds
  // the given second value here.
  const _stLoadParams Params{load, second};
  const CommandResult sent = request(&PluginBase::alloc_loadSet, &Params, true);
  if (!sent) RPC_LOG_INFO("alloc_loadSet(&Params, true) error ,pack is nullptr");
  sent.answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
