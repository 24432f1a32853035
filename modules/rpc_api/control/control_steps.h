#pragma once

// The shared steps of the command road as results, for the control
// family's handlers: each step writes its own log line where it always did.

#include <cstdint>
#include <string>

#include "lib/common/protocol/packet.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"
#include "modules/rpc_api/command_steps.h"

namespace zelor::modules::rpcExecuteApis {

// refuse as a result: the refusal logged, failed.
inline CommandResult refused(const std::string& text) {
  std::string reply;
  refuse(reply, text);
  return CommandResult::failed();
}

// An ok step answers "0,{},", whatever the reply was before.
inline CommandResult doneIfOk(CommandResult result) { return result ? CommandResult::done() : result; }

}  // namespace zelor::modules::rpcExecuteApis
