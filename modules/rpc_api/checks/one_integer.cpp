/*
 * Checks a command's single integer argument in a fixed order: count, then type, then range. The
 * first failing step's result comes back, and the value is written out only when every step
 * passes.
 */
#include "modules/rpc_api/checks/one_integer.h"

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_steps.h"

namespace zelor::modules::rpcExecuteApis {

CommandResult oneIntegerArg(const Args& args, int min, int max, const char* valueLog, int& value) {
  logArgs(args);
  std::string reply;
  // counted writes its own log line, so this step only returns its result.
  if (const CommandResult count = counted(args, ArgCount::exactly(1)); !count) return count;
  if (const CommandResult type = isInteger(args); !type) {
    (void)type.answer(reply);
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return type;
  }
  const int given = getInt(args[0]);
  if (valueLog != nullptr) RPC_LOG_INFO(valueLog, given);
  if (const CommandResult range = isParamsRangeOk<int>(given, min, max, 1); !range) {
    (void)range.answer(reply);
    RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
    return range;
  }
  // The caller's variable is set only here, so it keeps its old value on every failure.
  value = given;
  return CommandResult::ok();
}

}  // namespace zelor::modules::rpcExecuteApis
