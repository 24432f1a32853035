/*
 * Runs the drag-teaching switch and the all-axes homing commands of ControlCommands. Each command
 * takes no arguments and first checks refusal conditions read from words of the shared robot map.
 * It then sends packets to the kernel under a CommandHold and updates map words such as the drag
 * mode and the control type. StartDrag and StopDrag mirror each other: StartDrag switches to
 * manual control and stop-clears the queue, while StopDrag turns drag off, restarts the queue and
 * returns to auto control. SetcaliHome turns drag teaching off first when it is on.
 */
#include <chrono>
#include <thread>

#include "lib/common/ipc/emergency_stop_state.h"
#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/control/control_commands.h"
#include "modules/rpc_api/control/control_steps.h"
#include "modules/rpc_api/control/queue_control.h"
#include "modules/rpc_api/status/robot_mode.h"

// Drag teaching on and off, and homing of all axes.

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

// These values are handed to alloc_SetDragTeachEnabled: the Enabled one turns drag teaching on and
// the Disable one turns it off.
constexpr char kAlgsDragEnabled = 0;
constexpr char kAlgsDragDisable = 1;
// These are the values of the kDragMode map word, and StopDrag proceeds only when that word holds
// kDragOn.
constexpr std::int32_t kDragOn = 1;
constexpr std::int32_t kDragOff = 2;
constexpr std::int32_t kModeEnabled = 5;
constexpr unsigned char kAllAxes = 31;
constexpr auto kDragSettle = 1s;

// The refusals StartDrag and StopDrag share.
CommandResult dragAllowed() {
  // The checks run in this order, so the first failing condition names the refusal. StopDrag gets
  // the same texts, which speak of entering drag mode.
  if (word(robot_map::kIsErr) != 0) return refused("under error status ...  can not enter drag mode!");
  if (robot_map::stopHolds(robotMap::instance())) return refused("under power off ...  can not enter drag mode!");
  if (word(robot_map::kScriptStatus) != 0) {
    return refused("[Api::StartScript] lua script is not stop !   can not enter drag mode!!!!");
  }
  if (word(robot_map::kIsDisabled) != 0) return refused("controlMode is not enable , can not enter drag mode");
  return CommandResult::ok();
}

CommandResult sendDrag(char enabled) {
  // The log text names the same value that was sent.
  return sendOnly(request(&PluginBase::alloc_SetDragTeachEnabled, enabled),
                  enabled == kAlgsDragEnabled ? "alloc_SetDragTeachEnabled(kAlgsDragEnabled) error ,pack is nullptr"
                                              : "alloc_SetDragTeachEnabled(kAlgsDragDisable) error ,pack is nullptr");
}

// The robot mode StartDrag needs: enabled.
CommandResult dragMode() {
  // When no robot mode can be read, the command is refused rather than assuming a mode.
  const std::optional<std::int32_t> mode = recordRobotMode();
  if (!mode) return refused("cant get robotmode, something error happende...");
  if (*mode != kModeEnabled) {
    return refused(fmt::format("controlMode is not in enable , can not enter drag mode, robotmode now is {}", *mode));
  }
  return CommandResult::ok();
}

// The states SetcaliHome refuses.
CommandResult homeAllowed() {
  if (word(robot_map::kIsDisabled) != 0) return refused("controlMode is not enable , can not caliHome");
  if (word(robot_map::kScriptStatus) != 0) return refused("script_status is not Stop , can not caliHome");
  return CommandResult::ok();
}

}  // namespace

void ControlCommands::StartDrag(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(0)).answer(reply) || !dragAllowed().answer(reply) || !dragMode().answer(reply)) {
    return;
  }
  setWord(robot_map::kControlType, 2);
  const interface::CommandHold hold;
  sendControlType(controlType_manual);
  // The drag start request word is set and the queue stop-cleared before the drag packet goes out.
  // The stop-clear's outcome is ignored.
  setWord(robot_map::kDragStartRequest, 1);
  (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                 "alloc_SetQueuedCmdStopClear() error ,pack is nullptr");
  const CommandResult dragging = sendDrag(kAlgsDragEnabled);
  // The drag mode word is set to on whatever the send returned. The reply carries the send's
  // outcome.
  setWord(robot_map::kDragMode, kDragOn);
  RPC_LOG_INFO("TCP dragMode enter!");
  doneIfOk(dragging).answer(reply);
}

void ControlCommands::StopDrag(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(0)).answer(reply) || !dragAllowed().answer(reply)) return;
  // A robot that is not in drag mode is refused, so a repeated StopDrag sends nothing after the
  // first one.
  if (word(robot_map::kDragMode) != kDragOn) {
    refused("dragMode is not on , can not leave drag mode").answer(reply);
    return;
  }
  const interface::CommandHold hold;
  const CommandResult stopped = sendDrag(kAlgsDragDisable);
  setWord(robot_map::kDragMode, kDragOff);
  setWord(robot_map::kDragStopRequest, 1);
  (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                 "alloc_SetQueuedCmdStopClear() error ,pack is nullptr");
  (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec),
                 "alloc_SetQueuedCmdStartExec() error ,pack is nullptr");
  // Control type word 1 and auto control are restored only after the queue has been restarted.
  setWord(robot_map::kControlType, 1);
  sendControlType(controlType_auto);
  doneIfOk(stopped).answer(reply);
}

void ControlCommands::SetcaliHome(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(0)).answer(reply) || !homeAllowed().answer(reply)) return;
  // When drag teaching is on, it is switched off first. The kDragSettle pause of one second comes
  // before the drag mode word changes and before the home command is sent.
  if (word(robot_map::kDragMode) == kDragOn) {
    (void)sendDrag(kAlgsDragDisable);
    std::this_thread::sleep_for(kDragSettle);
    setWord(robot_map::kDragMode, kDragOff);
  }
  RPC_LOG_INFO(" [{}], axisIndex: {} ", __func__, kAllAxes);
  // The reply reflects only the home command's send; the drag-off send above is not checked.
  const CommandResult homing = sendOnly(request(&PluginBase::alloc_SetHOMECmd, &kAllAxes, 0),
                                        "alloc_SetHOMECmd(&axisIndex, 0) error ,pack is nullptr");
  doneIfOk(homing).answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
