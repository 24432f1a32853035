#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "lib/common/ipc/emergency_stop_state.h"
#include "lib/common/ipc/robot_map.h"
#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/steps/payload_limit.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/control/control_commands.h"
#include "modules/rpc_api/control/control_steps.h"
#include "modules/rpc_api/control/enable_interrupts.h"
#include "modules/rpc_api/control/queue_control.h"
#include "modules/rpc_api/settings/payload_memory.h"
#include "modules/rpc_api/settings/settings_commands.h"
#include "modules/rpc_api/status/record_view.h"
#include "utils/json/parameter_globals.h"

// EnableRobot: asks the data server to switch the robot on, waits for it, and
// starts the command queue with the project's motion parameters.

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

constexpr double kMaxStoredPayLoad = 1.5;
constexpr double kCentreLimit = 500.0;
constexpr int kEnablePolls = 15;
constexpr auto kEnablePollPeriod = 1s;
constexpr auto kSettleTime = 100ms;
// The data server writes its first record about 10 s after its start, then
// one every 3.9 ms.
constexpr auto kFirstRecordBound = 12s;
// A stop from full speed ends well within it; the start waits for that.
constexpr auto kModeBound = 5s;
constexpr auto kRecordPoll = 5ms;
// How soon a stop or a disable ends the waits.
constexpr auto kEndPoll = 10ms;

// The payload of the project's load settings, centre x, y and z each in its
// own place. A mass outside 0 .. 1.5 writes nothing.
void reapplyStoredPayload() {
  const st_loadParams stored = loadParamsCopy();
  std::string checkReply = kDoneReply;
  if (!isParamsRangeOk<double>(stored.loadValue, 0.0, kMaxStoredPayLoad, 1).answer(checkReply)) {
    RPC_LOG_ERROR("the range of the params value is wrong:{}", checkReply);
    return;
  }
  zelor::common::ipc::PayloadRequest record{};
  record.inertiaX = stored.inertiaX;
  record.inertiaY = stored.inertiaY;
  record.inertiaZ = stored.inertiaZ;
  record.payload = stored.loadValue;
  if (writePayloadMemory(record)) RPC_LOG_INFO("set payload!");
}

// One or four arguments: the load (0 .. the robot's maximum) and the centre
// (-500 .. 500 each), handed to the data server's SetLoad. A failed check is
// logged with its reply.
CommandResult applyGivenLoad(const Args& args) {
  std::string failure = kDoneReply;
  if (const CommandResult type = isDouble(args); !type.answer(failure)) {
    RPC_LOG_ERROR("the type of params is wrong: {}", failure);
    return type;
  }
  const ProjectSettings project = projectSettings();
  const double load = getDouble(args[0]);
  if (const CommandResult range =
          isParamsRangeOk<double>(load, 0.0, PayloadLimit::getPayMax(project.controllerType), 1);
      !range.answer(failure)) {
    RPC_LOG_ERROR("the range of the params value is wrong: {}", failure);
    return range;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (const CommandResult range = isParamsRangeOk<double>(getDouble(args[i]), -kCentreLimit, kCentreLimit, i + 1);
        !range.answer(failure)) {
      RPC_LOG_ERROR("the range of the params value is wrong: {}", failure);
      return range;
    }
  }
  std::string loadReply = kDoneReply;
  SettingsCommands::SetLoad(args, loadReply);
  return CommandResult::ok();
}

// The enable status of id 41: its first byte, 1 without a reply or when the
// reply carries no byte.
int readEnableStatus() {
  const Reply<std::uint8_t> read = request<std::uint8_t>(&PluginBase::alloc_GetHHTTrigOutputEnabled);
  int status = 1;
  if (!read) {
    RPC_LOG_INFO("receive a nullptr");
  } else if (read.bytes() >= 1) {
    status = *read;
  }
  RPC_LOG_INFO(" ... wait enable status: {}", status);
  return status;
}

// What ends an enable in progress: an EmergencyStop() or DisableRobot()
// sent after it began (on either port), another road's stop request, the
// data server's word that a stop holds (any stop, its request included), or the
// data server's answer: it clears the request once it is done with it, after
// storing the disabled word, so a request taken that left the robot disabled
// (refused, or a switch the kernel did not confirm; its log says which) ends
// the enable whatever the alarm state.
class EnableWatch {
 public:
  EnableWatch() : begun_(enable_interrupts::count()) {}
  std::uint64_t begun() const { return begun_; }
  void noteRequested() { requested_ = true; }

  // Why the enable is over; nullptr while it goes on.
  const char* endedBy() const {
    if (enable_interrupts::count() != begun_) return "an emergency stop or a disable came";
    if (robot_map::stopHolds(robotMap::instance())) return "an emergency stop holds";
    if (requested_ && word(robot_map::kEnableRequest) == 0) {
      // The disabled word is read after the request word it was stored before.
      std::atomic_thread_fence(std::memory_order_acquire);
      if (word(robot_map::kIsDisabled) != 0) {
        return word(robot_map::kIsErr) != 0 ? "the data server did not enable under an alarm"
                                             : "the data server answered the request and left the robot disabled";
      }
    }
    return nullptr;
  }

  // Sleeps for `time`, or until the enable is over: why, or nullptr.
  const char* sleep(std::chrono::milliseconds time) const {
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
      if (const char* why = endedBy()) return why;
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return nullptr;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kEndPoll, until - now));
    }
  }

 private:
  std::uint64_t begun_;
  bool requested_ = false;
};

enum class Wait { Enabled, Ended, TimedOut };

// The disabled word once a second, up to 15 times; between the polls a stop
// or a disable ends the wait at once.
Wait waitUntilEnabled(const EnableWatch& watch, const char*& why) {
  for (int poll = 1; poll <= kEnablePolls; ++poll) {
    if ((why = watch.endedBy()) != nullptr) return Wait::Ended;
    if (word(robot_map::kIsDisabled) == 0) return Wait::Enabled;
    if (poll < kEnablePolls && (why = watch.sleep(kEnablePollPeriod)) != nullptr) return Wait::Ended;
  }
  return Wait::TimedOut;
}

// The enable stands once the robot is enabled with its queue started (a
// start sent while the arm still stops runs when the stop ends, a move of
// the other port may already run), or an alarm came meanwhile. Drag teaching
// still on is no enabled robot: no move runs.
bool enableStands(const RecordView& view) {
  constexpr std::int32_t kModeRunning = 7;
  return view.mode == kModeAlarm ||
         (view.runQueued != 0 && (view.mode == kModeEnabled || view.mode == kModeRunning));
}

// Until the records after `after` show the enabled robot with its queue
// started, so that the next RobotMode reads it and the next move runs, or a
// stop or a disable ends the enable. The record is awaited from its start
// only when the data server took the request, as its record writer follows.
// Failed when the enable did not stand.
CommandResult awaitEnabledMode(bool requestTaken, std::uint64_t after, const EnableWatch& watch) {
  if (!recordWritten()) {
    if (!requestTaken) return CommandResult::ok();
    const auto deadline = std::chrono::steady_clock::now() + kFirstRecordBound;
    while (!recordWritten() && std::chrono::steady_clock::now() < deadline && watch.endedBy() == nullptr) {
      std::this_thread::sleep_for(kRecordPoll);
    }
  }
  const std::optional<RecordView> last = awaitRecord(
      after, kModeBound, [&](const RecordView& view) { return enableStands(view) || watch.endedBy() != nullptr; });
  if (watch.endedBy() != nullptr) return CommandResult::failed();
  if (last && enableStands(*last)) return CommandResult::ok();
  RPC_LOG_ERROR("robot mode {}, queue {} after the enable", last ? std::to_string(last->mode) : std::string("unknown"),
                last && last->runQueued != 0 ? "started" : "stopped");
  return CommandResult::failed();
}

// An enable that a stop or a disable ended: -1.
CommandResult endedEnable(const char* why) {
  RPC_LOG_ERROR("enablerobot ended: {}", why != nullptr ? why : "an emergency stop or a disable came");
  return CommandResult::failed();
}

// Everything after the settings reload; the caller logs the end.
CommandResult enable(const Args& args, EnableWatch& watch) {
  if (const CommandResult count = counted(args, ArgCount::oneOf(0, 1, 4)); !count) return count;
  // The settings reload may have taken a while.
  if (const char* why = watch.endedBy()) return endedEnable(why);
  const int status = readEnableStatus();
  if (const char* why = watch.endedBy()) return endedEnable(why);
  if (args.empty()) {
    reapplyStoredPayload();
  } else if (const CommandResult load = applyGivenLoad(args); !load) {
    return load;
  }

  if (const char* why = watch.sleep(kSettleTime)) return endedEnable(why);
  RPC_LOG_INFO("enable status:{}", status);
  robotMap& map = robotMap::instance();
  // The data server's own word counts too: a status read while a disable
  // was still being taken says nothing of the robot now.
  const bool requested = status != 0 || map.loadWord(robot_map::kIsDisabled) != 0;
  if (requested) {
    // Not asked for at all once a stop or a disable came.
    if (!enable_interrupts::requestEnable(watch.begun())) return endedEnable(watch.endedBy());
    watch.noteRequested();
    RPC_LOG_INFO("request enable robot here .... ");
  }
  const char* why = nullptr;
  switch (waitUntilEnabled(watch, why)) {
    case Wait::Enabled:
      break;
    case Wait::Ended:
      return endedEnable(why);
    case Wait::TimedOut:
      RPC_LOG_ERROR("enablerobot error");
      return CommandResult::error(-10000);
  }
  RPC_LOG_INFO("enablerobot success and begin to startqueue! ");

  // The queue restart and the parameters after it go as one sequence.
  CommandResult started = CommandResult::failed();
  CommandResult continued = CommandResult::failed();
  {
    const interface::CommandHold hold;
    // A queue started after a stop would run the next move.
    if (const char* ended = watch.endedBy()) return endedEnable(ended);
    (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                   "alloc_SetQueuedCmdStopClear() error ,pack is nullptr");
    started = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec),
                       "alloc_SetQueuedCmdStartExec() error ,pack is nullptr");
    // Copied out, so that the other port's frame reads do not wait for the
    // exchanges.
    unsigned char speedFactor = 0;
    tagPTPJointParams joint{};
    tagPTPCoordinateParams coordinate{};
    {
      const ProjectSettings settings = projectSettings();
      std::lock_guard lock(settings.mutex);
      JsonProjectReader& project = settings.reader;
      speedFactor = static_cast<unsigned char>(std::clamp(project.paramsSpeedFactor(), 0, 255));
      joint = *project.paramsPTPJoint();
      coordinate = *project.paramsPTPCoordinate();
    }
    (void)sendOnly(request(&PluginBase::alloc_SetSpeedFactorParams, speedFactor, false),
                   "alloc_SetSpeedFactorParams(paramsSpeedFactor(), 0) error ,pack is nullptr");
    (void)sendOnly(request(&PluginBase::alloc_SetPTPJointParams, &joint, 0),
                   "alloc_SetPTPJointParams(paramsPTPJoint(), 0) error ,pack is nullptr");
    (void)sendOnly(request(&PluginBase::alloc_SetPTPCoordinateParams, &coordinate, 0),
                   "alloc_SetPTPCoordinateParams(paramsPTPCoordinate(), 0) error ,pack is nullptr");
    map.storeWord(robot_map::kControlType, 1);
    (void)sendOnly(request(&PluginBase::alloc_SetControlType, controlType_auto),
                   "alloc_SetControlType(controlType_auto) error ,pack is nullptr");
    continued = continueQueue();
    (void)sendOnly(request(&PluginBase::alloc_GetArmOrientation), "alloc_GetArmOrientation() error ,pack is nullptr");
  }
  const std::uint64_t sentAt = recordClockNow();

  // Either queue start runs the queue; with both lost it stands.
  if (!started && !continued) return CommandResult::failed();
  if (const CommandResult stands =
          awaitEnabledMode(requested && map.loadWord(robot_map::kEnableRequest) == 0, sentAt, watch);
      !stands) {
    if (const char* ended = watch.endedBy()) return endedEnable(ended);
    return stands;
  }
  RPC_LOG_INFO("[rpcExecuteApi::EnableRobot] success !!!");
  return CommandResult::done();
}

}  // namespace

void ControlCommands::EnableRobot(const Args& args, std::string& reply) {
  // From here on, every stop and disable ends this enable.
  EnableWatch watch;
  logArgs(args);
  robotMap& map = robotMap::instance();
  const char* refusal = nullptr;
  if (map.loadWord(robot_map::kIsErr) != 0) {
    refusal = "under error status ...  can not enable !";
  } else if (robot_map::stopHolds(map)) {
    refusal = "under power off ...  can not enable !";
  } else if (map.loadWord(robot_map::kScriptStatus) == 1) {
    refusal = "[Api::StartScript] lua script is running !   can not create new thread!!!!";
  }
  if (refusal != nullptr) {
    RPC_LOG_ERROR("{}", refusal);
    CommandResult::failed().answer(reply);
    return;
  }
  {
    const ProjectSettings project = projectSettings();
    std::lock_guard lock(project.mutex);
    project.reader.loadAll();
  }
  enable(args, watch).answer(reply);
  RPC_LOG_INFO("[rpcExecuteApi::EnableRobot] finish !!!");
}

}  // namespace zelor::modules::rpcExecuteApis
