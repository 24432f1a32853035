#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/moves/ptp_move.h"

// What every inline move does once its coordinates are read: frames, options
// and CP around the move, all put back right behind it.

namespace zelor::modules::rpcExecuteApis {

void sendMoveOnRoad(const Args& args, bool frames, tagPTPCmd& move, const std::function<bool()>& send,
                    std::string& reply) {
  OptParams options{};
  // From the first read to the last restore no packet of the other port
  // lands in between: the move runs with its own options and frames only.
  const interface::CommandHold hold;
  tagCoordParamsFull tempUser{};
  tagCoordParamsFull tempTool{};
  if (frames) {
    // Nothing is sent yet: the move is refused as it stands.
    if (!rpcExecuteApi::GetOverAllUser(tempUser)) {
      RPC_LOG_ERROR("Get Global User Error");
      reply = kFailedReply;
      return;
    }
    if (!rpcExecuteApi::GetOverAllTool(tempTool)) {
      RPC_LOG_ERROR("Get Global Tool Error");
      reply = kFailedReply;
      return;
    }
  }
  const auto restoreFrames = [&] {
    if (!frames) return;
    restoreStep("user frame", [&] { return rpcExecuteApi::RecoverAllUser(tempUser); });
    restoreStep("tool frame", [&] { return rpcExecuteApi::RecoverAllTool(tempTool); });
  };

  if (rpcExecuteApi::executeCmdWithOptArgs(args, move, options, reply) == 0) {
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
  if (packet == nullptr) {
    RPC_LOG_INFO("{}", failure);
    return false;
  }
  rpcExecuteApi::Instance().freePluginPacket(packet);
  return true;
}

}  // namespace zelor::modules::rpcExecuteApis
