#pragma once

#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// The argument handling of the commands that take one integer: arguments
// logged, count exactly 1, an integer, its value logged with valueLog (none
// when null), min..max as parameter 1. Each failure is logged and comes back
// as its error; value is set only when all passed.
CommandResult oneIntegerArg(const Args& args, int min, int max, const char* valueLog, int& value);

}  // namespace zelor::modules::rpcExecuteApis
