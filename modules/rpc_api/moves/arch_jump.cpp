#include <mutex>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/one_integer.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"

// Arch (one of the project's ten jump height sets queued for the moves that
// follow) and the commands that only answer: Jump and CyHelix.

namespace zelor::modules::rpcExecuteApis {

void MoveCommands::Arch(const Args& args, std::string& reply) {
  int index = 0;
  if (!oneIntegerArg(args, 0, kArchCount - 1, nullptr, index).answer(reply)) return;
  const ProjectSettings project = projectSettings();
  st_arch entry{};
  {
    std::lock_guard lock(project.mutex);
    entry = project.reader.arch[index];
  }
  if (!entry.enable) {
    RPC_LOG_ERROR("the set index is not set, please check setting");
    reply = kFailedReply;
    return;
  }
  const tagPTPJump2Params heights{entry.startHeight, entry.endHeight, entry.zLimit};
  const CommandResult queued = sendOnly(request(&PluginBase::alloc_SetPTPJump2Params, &heights, true),
                                        "alloc_SetPTPJump2Params(param, true) error ,pack is nullptr");
  reply = queued ? kDoneReply : kFailedReply;
}

void MoveCommands::Jump(const Args& args, std::string&) { logArgs(args); }

void MoveCommands::CyHelix(const Args& args, std::string&) { logArgs(args); }

}  // namespace zelor::modules::rpcExecuteApis
