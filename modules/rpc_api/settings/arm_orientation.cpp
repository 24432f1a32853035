/*
 * Checks the arguments in this order: count, integer type, the arm, then the second and third
 * values. It stops at the first failure and logs that failure's error reply. Only when every check
 * passes does it send one packet, which carries the arm as a char and the constant 1.
 */
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/settings/settings_commands.h"

// SetArmOrientation: the arm (0 or 1) and up to three direction values, each
// 1 or -1; only the arm reaches the kernel.

namespace zelor::modules::rpcExecuteApis {

void SettingsCommands::SetArmOrientation(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::between(1, 4)).answer(reply)) return;
  if (!isInteger(args).answer(reply)) {
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return;
  }
  // A missing argument counts as 1.
  int values[4] = {1, 1, 1, 1};
  // Each given argument overwrites its slot. For example, two args {1,-1} leave values as
  // {1,-1,1,1}.
  for (std::size_t i = 0; i < args.size(); ++i) values[i] = getInt(args[i]);
  const int arm = values[0];
  if (arm != 0 && arm != 1) {
    // The arm's error is parameter 1's code, kRangeErrorBase - 1. Value i answers kRangeErrorBase
    // - 1 - i, so a bad second argument gives base - 2.
    reply = errorReply(kRangeErrorBase - 1);
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return;
  }
  // Only slots 1 and 2 are range-checked. A fourth argument, when given, reaches values[3] and is
  // never looked at.
  for (int i = 1; i <= 2; ++i) {
    if (values[i] != 1 && values[i] != -1) {
      reply = errorReply(kRangeErrorBase - 1 - i);
      RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
      return;
    }
  }
  // arm is already known to be 0 or 1 here, so this only narrows it to char.
  const char armOrientation = arm == 1 ? 1 : 0;
  const CommandResult sent = request(&PluginBase::alloc_SetArmOrientation, armOrientation, 1);
  if (!sent) RPC_LOG_INFO("alloc_SetArmOrientation(armOrientation, 1) error ,pack is nullptr");
  sent.answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
