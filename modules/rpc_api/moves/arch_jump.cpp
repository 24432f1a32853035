#include <mutex>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/settings/one_integer.h"

// Arch (one of the project's ten jump height sets queued for the moves that
// follow) and the commands that only answer: Jump and CyHelix.

namespace zelor::modules::rpcExecuteApis {

void rpcExecuteApi::Arch(const Args& args, std::string& reply) {
  const std::optional<int> index = oneIntegerArg(args, reply, 0, kArchCount - 1, nullptr);
  if (!index) return;
  rpcExecuteApi& api = Instance();
  st_arch entry{};
  {
    std::lock_guard lock(api.m_projectMutex);
    entry = api.m_projectReader.arch[*index];
  }
  if (!entry.enable) {
    RPC_LOG_ERROR("the set index is not set, please check setting");
    reply = kFailedReply;
    return;
  }
  const tagPTPJump2Params heights{entry.startHeight, entry.endHeight, entry.zLimit};
  const bool queued = packetArrived(api.alloc_SetPTPJump2Params(&heights, true),
                                    "alloc_SetPTPJump2Params(param, true) error ,pack is nullptr");
  reply = queued ? kDoneReply : kFailedReply;
}

void rpcExecuteApi::Jump(const Args& args, std::string&) { logArgs(args); }

void rpcExecuteApi::CyHelix(const Args& args, std::string&) { logArgs(args); }

}  // namespace zelor::modules::rpcExecuteApis
