#include <array>

#include "modules/exchange/command_lock.h"
#include "modules/exchange/queue_room.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/steps/move_options.h"

// What every inline move does once its coordinates are read: frames, options
// and CP around the move, all put back right behind it.

namespace zelor::modules::rpcExecuteApis {

namespace {

bool holds(const std::string& arg, const char* key) { return arg.find(key) != std::string::npos; }

}  // namespace

std::size_t roadPackets(const Args& args, bool frames) {
  std::size_t packets = frames ? 3 : 1;
  bool option = false;
  bool cp = false;
  for (const std::string& arg : args) {
    for (const MoveOption& key : kMoveOptions) {
      if (!holds(arg, key.inlineKey)) continue;
      option = option || key.kind != MoveOptionKind::Cp;
      cp = cp || key.kind == MoveOptionKind::Cp;
      // A frame switched for the move.
      if (key.kind == MoveOptionKind::User || key.kind == MoveOptionKind::Tool) ++packets;
    }
  }
  return packets + (option ? 2 : 0) + (cp ? 2 : 0);
}

CommandResult sendMoveOnRoad(const Args& args, bool frames, const std::function<CommandResult()>& send) {
  OptParams options{};
  // From the first read to the last restore no packet of the other port
  // lands in between: the move runs with its own options and frames only.
  const interface::CommandHold hold;
  // Every packet of the road finds room: none waits for room in the data
  // server with the hold kept, and no option is queued without its restore.
  const interface::QueueReservation room(roadPackets(args, frames));
  tagCoordParamsFull tempUser{};
  tagCoordParamsFull tempTool{};
  if (frames) {
    // Nothing is sent yet: the move is refused as it stands.
    if (!KernelParameters::GetOverAllUser(tempUser)) {
      RPC_LOG_ERROR("Get Global User Error");
      return CommandResult::failed();
    }
    if (!KernelParameters::GetOverAllTool(tempTool)) {
      RPC_LOG_ERROR("Get Global Tool Error");
      return CommandResult::failed();
    }
  }
  // Why the road's last packet got no reply: what is put back is sent only
  // while the kernel answers and the command had room.
  Loss road = Loss::kNone;
  const auto restoreFrames = [&] {
    if (!frames) return;
    restoreStep("user frame", road, [&] { return KernelParameters::RecoverAllUser(tempUser); });
    restoreStep("tool frame", road, [&] { return KernelParameters::RecoverAllTool(tempTool); });
  };

  const CommandResult accepted = MoveCommands::executeCmdWithOptArgs(args, options);
  road = lossAfter(road, accepted);
  if (!accepted) {
    RPC_LOG_ERROR("Motion args is illegal");
    restoreFrames();
    return accepted;
  }
  MoveCp cp;
  if (const CommandResult applied = cp.apply(args); !applied) {
    road = lossAfter(road, applied);
    restoreFrames();
    return applied;
  }
  // A move whose options did not reach the queue would run with whatever
  // is in force: it is not sent.
  if (options.anyOption == 1) {
    const CommandResult queued =
        queueCommonParams(options.cmParams, "alloc_SetPTPCommonParams(&optParams.cmParams, 1) error ,pack is nullptr");
    if (!queued) {
      road = lossAfter(road, queued);
      cp.restore(road);
      restoreFrames();
      return queued;
    }
  }
  const CommandResult queued = send();
  road = lossAfter(road, queued);
  if (options.anyOption == 1) {
    restoreStep("common params", road, [&] {
      return queueCommonParams(options.lastCmParams,
                               "alloc_SetPTPCommonParams(&optParams.lastCmParams, 1) error ,pack is nullptr");
    });
  }
  // A move that never reached the queue is not reported as queued; what was
  // changed for it is put back all the same.
  cp.restore(road);
  restoreFrames();
  return queued ? CommandResult::ok() : CommandResult::failed();
}

}  // namespace zelor::modules::rpcExecuteApis
