/*
 * Resumes the command queue. It refuses while the error word is set. Otherwise it marks the status
 * words, switches to auto and starts queued execution. It then sends the external-axis continue,
 * and only the queue start's result decides the answer.
 */
#include <cstring>

#include "lib/common/ipc/robot_map.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/control/control_commands.h"
#include "modules/rpc_api/control/control_steps.h"
#include "modules/rpc_api/control/queue_control.h"

// Continue: resumes the command queue.

namespace zelor::modules::rpcExecuteApis {

namespace {
constexpr std::uint32_t kExterAxisContinue = 20;
constexpr std::uint16_t kAxisReplyBytes = 8;
}  // namespace

bool sendControlType(char type) {
  // Any type other than auto is logged with the manual message.
  return sendOnly(request(&PluginBase::alloc_SetControlType, type),
                  type == controlType_auto ? "alloc_SetControlType(controlType_auto) error ,pack is nullptr"
                                           : "alloc_SetControlType(controlType_manual) error ,pack is nullptr")
      .isOk();
}

std::optional<std::int32_t> sendExterAxis(std::uint32_t code) {
  const stTramletCmd axis{code, {0}, 0};
  // The reply is taken as raw bytes, because the status sits at bytes 4..7 and needs at least 8
  // announced bytes.
  const Reply<ReplyBytes> read = request<ReplyBytes>(&PluginBase::alloc_SetExterAxisCmd, axis, 0);
  if (!read) {
    RPC_LOG_INFO("alloc_SetExterAxisCmd(exterAxisCmd, 0) error ,pack is nullptr");
    return std::nullopt;
  }
  // A short reply gives nothing rather than a zero status.
  if (read.bytes() < static_cast<int>(kAxisReplyBytes)) return std::nullopt;
  std::int32_t status = 0;
  // memcpy reads the status from a byte offset without an aligned access.
  std::memcpy(&status, read->data() + 4, sizeof status);
  return status;
}

CommandResult continueQueue() {
  robotMap& map = robotMap::instance();
  // Nothing is stored or sent while the error word is nonzero.
  if (map.loadWord(robot_map::kIsErr) != 0) {
    RPC_LOG_ERROR("under error status ...  can not continue !");
    return CommandResult::failed();
  }
  // The status words are written before any packet, so they show auto and unpaused even when a
  // send then fails.
  map.storeWord(robot_map::kControlType, 1);
  map.storeWord(robot_map::kPauseCopy, 0);
  // This result is ignored; only the queue start below decides the answer.
  sendControlType(controlType_auto);
  const CommandResult started = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec),
                                         "alloc_SetQueuedCmdStartExec() error ,pack is nullptr");
  // Without a slide rail the axis answers a negative status: not a failure of
  // the queue.
  sendExterAxis(kExterAxisContinue);
  // A queue start that got no reply leaves the queue standing.
  return doneIfOk(started);
}

void ControlCommands::Continue(const Args& args, std::string& reply) {
  logArgs(args);
  // A done result answers "0,{},", and a failed queue start answers "-1,{},".
  continueQueue().answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
