#include <array>

#include "modules/exchange/command_lock.h"
#include "modules/exchange/queue_room.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/kernel_parameters.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"

// What every inline move does once its coordinates are read: frames, options
// and CP around the move, all put back right behind it.

namespace zelor::modules::rpcExecuteApis {

namespace {

bool holds(const std::string& arg, const char* key) { return arg.find(key) != std::string::npos; }

}  // namespace

std::size_t roadPackets(const Args& args, bool frames) {
  constexpr std::array<const char*, 6> kOptionKeys = {"SpeedJ=", "SpeedL=", "AccJ=", "AccL=", "User=", "Tool="};
  std::size_t packets = frames ? 3 : 1;
  bool option = false;
  bool cp = false;
  for (const std::string& arg : args) {
    for (const char* key : kOptionKeys) option = option || holds(arg, key);
    if (holds(arg, "User=")) ++packets;
    if (holds(arg, "Tool=")) ++packets;
    cp = cp || holds(arg, "CP=");
  }
  return packets + (option ? 2 : 0) + (cp ? 2 : 0);
}

void sendMoveOnRoad(const Args& args, bool frames, tagPTPCmd& move, const std::function<bool()>& send,
                    std::string& reply) {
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
      reply = kFailedReply;
      return;
    }
    if (!KernelParameters::GetOverAllTool(tempTool)) {
      RPC_LOG_ERROR("Get Global Tool Error");
      reply = kFailedReply;
      return;
    }
  }
  const auto restoreFrames = [&] {
    if (!frames) return;
    restoreStep("user frame", [&] { return KernelParameters::RecoverAllUser(tempUser); });
    restoreStep("tool frame", [&] { return KernelParameters::RecoverAllTool(tempTool); });
  };

  if (MoveCommands::executeCmdWithOptArgs(args, move, options, reply) == 0) {
    RPC_LOG_ERROR("Motion args is illegal");
    restoreFrames();
    return;
  }
  MoveCp cp;
  if (!cp.apply(args, reply)) {
    restoreFrames();
    return;
  }
  // A move whose options did not reach the queue would run with whatever
  // is in force: it is not sent.
  if (options.anyOption == 1 &&
      !queueCommonParams(options.cmParams, "alloc_SetPTPCommonParams(&optParams.cmParams, 1) error ,pack is nullptr")) {
    reply = kFailedReply;
    cp.restore();
    restoreFrames();
    return;
  }
  const bool queued = send();
  if (options.anyOption == 1) {
    restoreStep("common params", [&] {
      return queueCommonParams(options.lastCmParams,
                               "alloc_SetPTPCommonParams(&optParams.lastCmParams, 1) error ,pack is nullptr");
    });
  }
  // A move that never reached the queue is not reported as queued; what was
  // changed for it is put back all the same.
  if (!queued) reply = kFailedReply;
  cp.restore();
  restoreFrames();
}

bool packetArrived(Packet* packet, const char* failure) {
  const CommandResult sent = arrived(packet);
  if (!sent) RPC_LOG_INFO("{}", failure);
  return sent.isOk();
}

}  // namespace zelor::modules::rpcExecuteApis
