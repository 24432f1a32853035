#include <string>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/io/io_args.h"
#include "modules/rpc_api/io/io_commands.h"

// BrakeControl(joint, value): relayed to the data server's brake handler,
// whose answer ("0" or "-1") leads the reply.

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr int kFirstJoint = 1;
constexpr int kLastJoint = 6;

}  // namespace

void IoCommands::BrakeControl(const Args& args, std::string& reply) {
  CommandResult result = integerArgs(args, 2);
  const int joint = result ? getInt(args[0]) : 0;
  const int value = result ? getInt(args[1]) : 0;
  if (result) {
    result = isParamsRangeOk<int>(joint, kFirstJoint, kLastJoint, 1);
    if (result) result = isParamsRangeOk<int>(value, 0, 1, 2);
    if (!result) logRangeError(result);
  }
  if (!result.answer(reply)) return;
  // Clients count joints from 1; the data server's records from 0.
  std::string answer;
  remoteRawCmd("BrakeControl", {std::to_string(joint - 1), std::to_string(value)}, answer);
  reply = answer + ",{},";
}

}  // namespace zelor::modules::rpcExecuteApis
