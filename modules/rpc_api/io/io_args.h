#pragma once

#include <cstddef>
#include <string>

#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// The argument handling shared by the I/O commands: arguments logged, the
// count exactly `count`, all integers. Each failure is logged and comes back
// as its error.
CommandResult integerArgs(const Args& args, std::size_t count);

// Logs the range failure of the result.
void logRangeError(const CommandResult& range);

// A controller output address: 1..16 or 100..1000. Otherwise the range error
// of the 1-based position, logged.
CommandResult outputAddressCheck(int address, std::size_t position);

}  // namespace zelor::modules::rpcExecuteApis
