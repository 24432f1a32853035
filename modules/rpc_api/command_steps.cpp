#include "modules/rpc_api/command_steps.h"

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"

namespace zelor::modules::rpcExecuteApis {

CommandResult sendOnly(const CommandResult& sent, const char* failure) {
  if (!sent) RPC_LOG_INFO("{}", failure);
  return sent;
}

void refuse(std::string& reply, const std::string& text) {
  RPC_LOG_ERROR("{}", text);
  reply = kFailedReply;
}

CommandResult counted(const Args& args, const ArgCount& wanted) {
  const CommandResult count = isParamsCountOk(wanted, args.size());
  if (std::string reply; !count.answer(reply)) RPC_LOG_ERROR("the number of params is wrong: {}", reply);
  return count;
}

}  // namespace zelor::modules::rpcExecuteApis
