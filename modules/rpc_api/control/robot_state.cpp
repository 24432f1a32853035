#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "lib/common/ipc/emergency_stop_state.h"
#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/control/control_commands.h"
#include "modules/rpc_api/control/control_steps.h"
#include "modules/rpc_api/control/enable_interrupts.h"
#include "modules/rpc_api/control/listed_alarms.h"
#include "modules/rpc_api/control/queue_control.h"
#include "modules/rpc_api/control/queue_pause.h"
#include "modules/rpc_api/script/lua_processes.h"
#include "modules/rpc_api/slide_rail.h"
#include "modules/rpc_api/status/record_view.h"

// Switching the robot off, clearing its errors, resetting and pausing it.

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

constexpr int kDisablePolls = 11;
constexpr auto kDisablePollPeriod = 1s;
constexpr auto kQueueSettle = 160ms;
constexpr std::uint32_t kExterAxisPause = 19;
using Clock = std::chrono::steady_clock;
// The data server takes a request within its 200 ms duty; its records follow
// every 3.9 ms.
constexpr auto kClearBound = 1s;
constexpr auto kRecordBound = 1s;
constexpr auto kClearPoll = 2ms;
constexpr auto kRestartRetry = 50ms;
// The data server's duty takes requests every 200 ms; its enable step may
// wait 300 ms before the disable step, whose switch polls for up to 3 s.
constexpr auto kRequestBound = 6s;
// The rail's driver takes a clear among its commands, between two of its
// 30 ms status passes, once a move it tracks has ended.
constexpr auto kRailClearBound = 2s;

// The enable status of id 41 (non-zero: disabled); nothing when no reply, or
// one without its byte, came: the robot is then not known to be off.
std::optional<int> readDisabledStatus() {
  const Reply<std::uint8_t> read = request<std::uint8_t>(&PluginBase::alloc_GetHHTTrigOutputEnabled);
  if (!read) {
    RPC_LOG_INFO("receive a nullptr");
    return std::nullopt;
  }
  if (read.bytes() < 1) return std::nullopt;
  return *read;
}

// The data server clears a request word once it has acted on it.
CommandResult awaitRequestTaken(std::size_t request, const char* refusal) {
  const auto deadline = Clock::now() + kRequestBound;
  while (word(request) != 0) {
    if (Clock::now() >= deadline) return refused(refusal);
    std::this_thread::sleep_for(kClearPoll);
  }
  return CommandResult::ok();
}

// The data server clears its own alarms when it takes the clear-error request,
// and the error word and robot mode follow in its next records: until then a
// command after the reply would still find the robot in error. Done once
// records after that show no alarm (and the restarted queue running); failed
// at once when the alarm comes back after a record without it (a queued move
// the arm cannot reach raises it again as the queue runs on).
CommandResult awaitCleared(bool restartQueue) {
  const auto deadline = Clock::now() + kClearBound;
  while (word(robot_map::kClearErrorRequest) != 0 && Clock::now() < deadline) std::this_thread::sleep_for(kClearPoll);
  const std::uint64_t taken = recordClockNow();
  int clean = 0;
  bool back = false;
  auto lastStart = Clock::time_point{};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) + kRecordBound;
  const std::optional<RecordView> last = awaitRecord(taken, left, [&](const RecordView& view) {
    if (view.mode == kModeAlarm) {
      back = lastStart != Clock::time_point{};
      clean = 0;
      return back;
    }
    if (restartQueue && view.runQueued == 0 && view.paused == 0) {
      clean = 0;
      // A stop still under way refuses the start; it is sent again.
      if (Clock::now() - lastStart >= kRestartRetry) {
        const interface::CommandHold hold;
        (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec),
                       "alloc_SetQueuedCmdStartExec() error ,pack is nullptr");
        lastStart = Clock::now();
      }
      return false;
    }
    // Two records in a row: one may predate the data server's alarm check.
    return ++clean >= 2;
  });
  if (back) RPC_LOG_ERROR("the alarm came back once the queue ran on");
  const bool cleared = !back && last && clean >= 2 && word(robot_map::kIsErr) == 0;
  return cleared ? CommandResult::done() : CommandResult::failed();
}

CommandResult disableAllowed(const Args& args) {
  if (word(robot_map::kIsErr) != 0) return refused("under error status ...  can not DisableRobot !");
  return counted(args, ArgCount::exactly(0));
}

CommandResult clearAllowed(const Args& args) {
  if (const CommandResult count = counted(args, ArgCount::exactly(0)); !count) return count;
  if (robot_map::stopInputPressed(robotMap::instance())) {
    return refused("can not clear error under emergency stop ..... ");
  }
  return CommandResult::ok();
}

CommandResult resetAllowed() {
  if (word(robot_map::kIsErr) != 0) return refused("under error status ...  can not ResetRobot !");
  if (word(robot_map::kScriptStatus) == 1) {
    return refused("[Api::StartScript] lua script is running !   can not ResetRobot !");
  }
  return CommandResult::ok();
}

CommandResult pauseAllowed(const Args& args) {
  if (const CommandResult count = counted(args, ArgCount::exactly(0)); !count) return count;
  if (word(robot_map::kIsErr) != 0) return refused("under error status ...  can not pause !");
  return CommandResult::ok();
}

}  // namespace

void ControlCommands::DisableRobot(const Args& args, std::string& reply) {
  logArgs(args);
  if (!disableAllowed(args).answer(reply)) return;
  // Ends an EnableRobot() in progress on the other port too.
  enable_interrupts::interrupt(robot_map::kDisableRequest);
  RPC_LOG_INFO("request disable robot here .... ");
  for (int poll = 1; poll <= kDisablePolls; ++poll) {
    if (poll > 1) std::this_thread::sleep_for(kDisablePollPeriod);
    const std::optional<int> status = readDisabledStatus();
    RPC_LOG_INFO(" ... wait enable status: {}", status.value_or(0));
    if (status.value_or(0) != 0) {
      // A robot already off answers at once; the request must still be taken
      // before the answer, or an EnableRobot sent next would meet it in the
      // data server's same duty pass and end disabled.
      const CommandResult taken =
          awaitRequestTaken(robot_map::kDisableRequest, "the data server did not take the disable request");
      if (taken) {
        (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                       "alloc_SetQueuedCmdStopClear() error ,pack is nullptr");
        stopLuaInterpreters();
        setWord(robot_map::kScriptStatus, 0);
        setWord(robot_map::kControlType, 2);
        RPC_LOG_INFO(" script_status  change to stopped");
      }
      doneIfOk(taken).answer(reply);
      return;
    }
  }
  refused(" ... wait disable status over time !!! quit with faild ").answer(reply);
}

void ControlCommands::ClearError(const Args& args, std::string& reply) {
  logArgs(args);
  if (!clearAllowed(args).answer(reply)) return;
  // An alarm still listed is an error the mode may no longer show (a
  // collision after ClearCollision()): the clear waits for it as well. So is
  // an alarm the kernel has raised and the data server not yet listed: the
  // queue it stopped is started again.
  const std::optional<std::string> listed = listedAlarms();
  if (!listed) RPC_LOG_ERROR("the data server's alarm list could not be read before the clear");
  const std::optional<KernelAlarms> kernel = kernelAlarms();
  const bool inError =
      word(robot_map::kIsErr) != 0 || (listed && !listed->empty()) || (kernel && anyAlarmRaised(*kernel));
  // An alarm of the planning stops the queue; an enabled robot takes moves
  // again once it is cleared. Whether it stopped, or stands paused, is read
  // from the records after the clear: the one at hand may predate the stop.
  const bool restartQueue = inError && word(robot_map::kIsDisabled) == 0;
  setWord(robot_map::kClearErrorRequest, 1);
  CommandResult result = CommandResult::ok();
  {
    const interface::CommandHold hold;
    (void)sendOnly(request(&PluginBase::alloc_ClearAllAlarmsState),
                   "alloc_ClearAllAlarmsState() error ,pack is nullptr");
    std::string answer;
    remoteRawCmd("ClearCollision", {}, answer);
    result = answer == "CommunicationError" ? CommandResult::failed() : CommandResult::done();
  }
  if (inError && result) {
    result = awaitCleared(restartQueue);
    if (!result) RPC_LOG_ERROR("the robot is still in error, or its queue stopped, after the clear");
  }
  // The rail's alarm is cleared by its driver: done once the driver reports
  // it gone and the robot stays out of error after that.
  if (result && slideRailSwitchedOn()) {
    if (!awaitRailAlarmClear(kRailClearBound)) {
      RPC_LOG_ERROR("the slide rail still reports its alarm after the clear");
      result = CommandResult::failed();
    } else if (inError) {
      result = awaitCleared(false);
      if (!result) RPC_LOG_ERROR("the robot is in error again after the slide rail's clear");
    }
  }
  // Answered 0 only with nothing left listed that the clear was for.
  if (result && (inError || !listed)) {
    const std::optional<std::string> left = listedAlarms();
    if (!left || !left->empty()) {
      RPC_LOG_ERROR("alarms still listed after the clear: {}", left.value_or("(the list could not be read)"));
      result = CommandResult::failed();
    }
  }
  result.answer(reply);
}

void ControlCommands::ResetRobot(const Args& args, std::string& reply) {
  logArgs(args);
  if (!resetAllowed().answer(reply)) return;
  const interface::CommandHold hold;
  const CommandResult cleared = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                                         "alloc_SetQueuedCmdStopClear() error ,pack is nullptr");
  std::this_thread::sleep_for(kQueueSettle);
  setWord(robot_map::kScriptStatus, 0);
  const CommandResult started = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec),
                                         "alloc_SetQueuedCmdStartExec() error ,pack is nullptr");
  (cleared ? started : cleared).answer(reply);
}

void ControlCommands::Pause(const Args& args, std::string& reply) {
  logArgs(args);
  if (!pauseAllowed(args).answer(reply)) return;
  const std::int32_t scriptBefore = word(robot_map::kScriptStatus);
  setWord(robot_map::kControlType, 2);
  setWord(robot_map::kScriptStatus, 2);
  setWord(robot_map::kPauseCopy, 1);
  std::optional<std::int32_t> axisStatus;
  CommandResult stopped = CommandResult::ok();
  PauseOutcome outcome = PauseOutcome::kTaken;
  {
    const interface::CommandHold hold;
    sendControlType(controlType_manual);
    stopped = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopExec),
                       "alloc_SetQueuedCmdStopExec() error ,pack is nullptr");
    if (stopped) outcome = pauseOutcome();
    if (outcome == PauseOutcome::kConveyorRefused) {
      // Nothing was paused: the script word says what it said before, the
      // rail runs on.
      robotMap::instance().replaceWord(robot_map::kScriptStatus, 2, scriptBefore);
    } else {
      axisStatus = sendExterAxis(kExterAxisPause);
    }
  }
  if (outcome == PauseOutcome::kConveyorRefused) {
    refused("pause refused: conveyor tracking allows no pause, the kernel stopped the tracking and raised alarm "
            "106 instead; ClearError() clears the alarm")
        .answer(reply);
    return;
  }
  if (stopped) awaitPauseShown(recordClockNow());
  // Without a slide rail the axis always answers a negative status.
  const bool axisFailed = slideRailSwitchedOn() && (!axisStatus || *axisStatus < 0);
  doneIfOk(stopped && axisFailed ? CommandResult::failed() : stopped).answer(reply);
}

void ControlCommands::ClearCollision(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(0)).answer(reply)) return;
  remoteRawCmd("ClearCollision", {}, reply);
}

}  // namespace zelor::modules::rpcExecuteApis
