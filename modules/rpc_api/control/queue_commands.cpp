#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/control/control_commands.h"
#include "modules/rpc_api/control/control_steps.h"
#include "modules/rpc_api/control/queue_control.h"
#include "modules/rpc_api/status/data_server_mode.h"
#include "modules/rpc_api/status/record_view.h"

// Queue and run control: start, stop and clear the kernel's command queue,
// the control type and Begin / End of remote operation.

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

// The data server takes the control-type word on its next status pass, which
// a busy server can hold for a while.
constexpr auto kManualTaken = 5s;

// The control type sent; a lost reply fails.
CommandResult controlType(char type) { return sendControlType(type) ? CommandResult::ok() : CommandResult::failed(); }

// Waits until the records written after `sentAt` show the queue stopped and
// the data server has taken the manual control type: a client's next step (a
// reboot, a project file written from the pendant) then finds the robot in
// manual. True at once without a data server's record.
bool manualShown(std::uint64_t sentAt) {
  if (!recordWritten()) return true;
  const std::optional<RecordView> last = awaitRecord(
      sentAt, kManualTaken, [](const RecordView& view) { return view.runQueued == 0 && !dataServerInAuto(); });
  if (last && last->runQueued == 0 && !dataServerInAuto()) return true;
  RPC_LOG_ERROR("End: the data server is still {} {} ms after the request",
                dataServerInAuto() ? "in auto mode" : "running the queue",
                std::chrono::milliseconds(kManualTaken).count());
  return false;
}

}  // namespace

void ControlCommands::SetQueuedCmdStartExec(const Args&, std::string& reply) {
  sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec), "alloc_SetQueuedCmdStartExec() error ,pack is nullptr")
      .answer(reply);
}

void ControlCommands::SetQueuedCmdStopExec(const Args&, std::string& reply) {
  sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopExec), "alloc_SetQueuedCmdStopExec() error ,pack is nullptr")
      .answer(reply);
}

void ControlCommands::SetQueuedCmdForceStopExec(const Args&, std::string& reply) {
  sendOnly(request(&PluginBase::alloc_SetQueuedCmdForceStopExec, true),
           "alloc_SetQueuedCmdForceStopExec(1) error ,pack is nullptr")
      .answer(reply);
}

void ControlCommands::SetQueuedCmdStopClear(const Args&, std::string& reply) {
  sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear), "alloc_SetQueuedCmdStopClear() error ,pack is nullptr")
      .answer(reply);
}

void ControlCommands::SetQueuedCmdClear(const Args&, std::string& reply) {
  sendOnly(request(&PluginBase::alloc_SetQueuedCmdClear), "alloc_SetQueuedCmdClear() error ,pack is nullptr")
      .answer(reply);
}

// The two reads only ask; their values stay out of the reply.
void ControlCommands::GetQueuedCmdCurrentIndex(const Args&, std::string&) {
  (void)sendOnly(request(&PluginBase::alloc_GetQueuedCmdCurrentIndex),
                 "alloc_GetQueuedCmdCurrentIndex() error ,pack is nullptr");
}

void ControlCommands::GetQueuedCmdLeftSpace(const Args&, std::string&) {
  (void)sendOnly(request(&PluginBase::alloc_GetQueuedCmdLeftSpace),
                 "alloc_GetQueuedCmdLeftSpace() error ,pack is nullptr");
}

void ControlCommands::StartRobot(const Args& args, std::string& reply) { SetQueuedCmdStartExec(args, reply); }

void ControlCommands::StopRobot(const Args& args, std::string& reply) { SetQueuedCmdStopClear(args, reply); }

void ControlCommands::AutoManual_Auto(const Args& args, std::string& reply) {
  logArgs(args);
  controlType(controlType_auto).answer(reply);
}

void ControlCommands::AutoManual_Manual(const Args& args, std::string& reply) {
  logArgs(args);
  controlType(controlType_manual).answer(reply);
}

void ControlCommands::Begin(const Args& args, std::string& reply) {
  setWord(robot_map::kControlType, 1);
  setWord(robot_map::kScriptStatus, 1);
  setWord(robot_map::kPauseCopy, 0);
  const interface::CommandHold hold;
  sendControlType(controlType_auto);
  SetQueuedCmdStartExec(args, reply);
}

void ControlCommands::End(const Args&, std::string& reply) {
  setWord(robot_map::kControlType, 2);
  setWord(robot_map::kScriptStatus, 0);
  setWord(robot_map::kPauseCopy, 0);
  CommandResult stopped = CommandResult::ok();
  std::uint64_t sentAt = 0;
  {
    const interface::CommandHold hold;
    sendControlType(controlType_manual);
    sentAt = recordClockNow();
    stopped = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopExec),
                       "alloc_SetQueuedCmdStopExec() error ,pack is nullptr");
  }
  if (stopped && !manualShown(sentAt)) stopped = CommandResult::failed();
  stopped.answer(reply);
}

void ControlCommands::test(const Args& args, std::string& reply) {
  constexpr std::size_t kNeeded = 4;
  if (!isParamsCountOk(ArgCount::atLeast(kNeeded), args.size()).answer(reply)) {
    RPC_LOG_ERROR("index {} larger than max {} ", kNeeded - 1, args.size());
    return;
  }
  const long integer = std::strtol(args[0].c_str(), nullptr, 10);
  const double real = std::strtod(args[1].c_str(), nullptr);
  const std::string& text = args[2];
  const std::string& pair = args[3];
  const std::size_t equals = pair.find('=');
  if (equals == std::string::npos) {
    RPC_LOG_ERROR("get kv {} faild! str:{} ", 3, pair);
    reply = "-40003," + reply + ";";
    return;
  }
  RPC_LOG_INFO("int    = {}", integer);
  RPC_LOG_INFO("double = {}", real);
  RPC_LOG_INFO("string = {}", text);
  RPC_LOG_INFO("k = {},v = {}", pair.substr(0, equals), pair.substr(equals + 1));
  RPC_LOG_INFO("[{}] exit ....", __func__);
}

}  // namespace zelor::modules::rpcExecuteApis
