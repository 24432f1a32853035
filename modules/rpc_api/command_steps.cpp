#include "modules/rpc_api/command_steps.h"

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"

namespace zelor::modules::rpcExecuteApis {

CommandResult sendOnly(Packet* packet, const char* failure) {
  const CommandResult sent = arrived(packet);
  if (!sent) RPC_LOG_INFO("{}", failure);
  return sent;
}

void refuse(std::string& reply, const std::string& text) {
  RPC_LOG_ERROR("{}", text);
  reply = kFailedReply;
}

bool countOk(const Args& args, std::uint8_t min, std::uint8_t max, std::string& reply) {
  if (isParamsCountOk(min, max, args.size(), reply)) return true;
  RPC_LOG_ERROR("the number of params is wrong: {}", reply);
  return false;
}

}  // namespace zelor::modules::rpcExecuteApis
