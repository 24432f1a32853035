#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "install_paths.h"
#include "lib/common/ipc/emergency_stop_state.h"
#include "lib/common/process/program_launch.h"
#include "lib/common/process/start_stop_order.h"
#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/control/queue_control.h"
#include "modules/rpc_api/control/queue_pause.h"
#include "modules/rpc_api/status/record_view.h"
#include "modules/rpc_api/script/lua_processes.h"
#include "modules/rpc_api/script/script_commands.h"
#include "utils/json/project_structure.h"

// Lua projects started, stopped, paused and resumed from a remote client.

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

constexpr auto kQueueSettle = 160ms;
// How long a stop's answer waits for the records to show its queue restart.
constexpr auto kRestartShown = 1000ms;
// How long a started interpreter may take to show.
constexpr std::chrono::milliseconds kInterpreterShows{15000};
// How long a start waits for a stop under way (another road's, or one that a
// setting asked for) before it is refused: the stop then comes before it.
constexpr std::chrono::milliseconds kStopsEnd{15000};
constexpr const char* kLuaName = "lua";
constexpr std::size_t kCommandLineMax = 1023;
constexpr std::uint32_t kExterAxisPause = 19;
constexpr std::uint32_t kExterAxisContinue = 20;

// A text that the shell reads literally inside double quotes.
bool quotable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '$' || c == '`' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

// The interpreter's command line; nothing when a text would break out of its
// quotes or the line is too long.
std::optional<std::string> luaCommandLine(const st_project& project) {
  std::string files;
  for (qsizetype i = 0; i < project.cpus.size(); ++i) {
    if (i > 0) files += ',';
    files += project.cpus[i].toStdString();
  }
  const std::string texts[] = {project.reserved.toStdString(), files, project.global.toStdString(),
                               project.teachPoint.toStdString()};
  for (const std::string& text : texts) {
    if (!quotable(text)) {
      RPC_LOG_ERROR("script path {} can not be passed to the shell", text);
      return std::nullopt;
    }
  }
  std::string line = fmt::format("{} {} {} \"{}\" \"{}\" \"{}\" &", zelor::paths::kLuaInterpreter,
                                 std::string(zelor::paths::kLuaDir) + "/zelor.lua", texts[0], texts[1], texts[2],
                                 texts[3]);
  if (line.size() > kCommandLineMax) {
    RPC_LOG_ERROR("lua command line of {} characters is too long", line.size());
    return std::nullopt;
  }
  return line;
}

bool exists(const QString& path) { return access(path.toUtf8().constData(), F_OK) == 0; }

// A refusal of a step: logged by refuse, failed.
CommandResult refused(const std::string& text) {
  std::string answer;
  refuse(answer, text);
  return CommandResult::failed();
}

// Ok when the step passed, failed otherwise.
CommandResult doneIf(bool passed) { return passed ? CommandResult::done() : CommandResult::failed(); }

// The project's files, each present; a missing one is refused.
CommandResult projectFilesPresent(const st_project& project) {
  for (const QString& file : project.cpus) {
    if (!exists(file)) return refused(fmt::format("files {} reading is failed", file.toStdString()));
  }
  if (!project.global.isEmpty() && !exists(project.global)) return refused("file global.lua do not exist");
  if (!project.teachPoint.isEmpty() && !exists(project.teachPoint)) {
    return refused("file point.json.lua do not exist");
  }
  return CommandResult::ok();
}

// Hands the interpreter's line to the shell for a start registered in the
// program order, unless a stop has come, and answers once the interpreter
// runs: a stop right after the reply finds it, and a stop that comes before
// it shows ends what the line started.
CommandResult callScript(const st_project& project, common::process::StartStopOrder::Start& start) {
  const std::optional<std::string> line = luaCommandLine(project);
  if (!line) return CommandResult::failed();
  if (!start.launch()) {
    RPC_LOG_INFO("lua not started: a stop came first");
    return CommandResult::failed();
  }
  RPC_LOG_INFO("start lua cmd: {}", *line);
  // Running before the shell starts it: a program that ends at once writes
  // 0 afterwards, never before this word.
  setWord(robot_map::kScriptStatus, 1);
  RPC_LOG_INFO(" script_status  change to running  ");
  common::process::LaunchLimits limits;
  limits.shows = kInterpreterShows;
  const common::process::LaunchResult launched =
      common::process::LaunchProgramLine(start, *line, kLuaName, limits);
  switch (launched.outcome) {
    case common::process::LaunchOutcome::kShown:
      if (!start.stopCame()) return CommandResult::done();
      // Shown, then ended by the stop that waited for it.
      RPC_LOG_INFO("lua started, then stopped by a stop that came meanwhile");
      break;
    case common::process::LaunchOutcome::kEnded:
      // Gone before it was seen: a program that ended by itself has marked
      // its end in the word.
      if (word(robot_map::kScriptStatus) == 0 && !start.stopCame()) return CommandResult::done();
      RPC_LOG_ERROR("lua interpreter ended before it was seen running");
      break;
    case common::process::LaunchOutcome::kStopped:
      RPC_LOG_INFO("lua start ended by a stop before the interpreter ran");
      break;
    case common::process::LaunchOutcome::kNotShown:
      RPC_LOG_ERROR("lua interpreter not running {} ms after its start line", kInterpreterShows.count());
      break;
    case common::process::LaunchOutcome::kNoShell:
      RPC_LOG_ERROR("lua command line not started: {}", launched.shellStatus);
      break;
  }
  // Still the one start in flight, so the word is this start's alone: it
  // says stopped also after a stop that did not write it (the program
  // router's) or came before this start wrote it.
  setWord(robot_map::kScriptStatus, 0);
  return CommandResult::failed();
}

}  // namespace

int ScriptCommands::CallScript(st_project* project) {
  common::process::StartStopOrder::Start start = common::process::ProgramOrder().tryStart();
  if (!start) {
    RPC_LOG_INFO("lua not started: {}", start.refusal() == common::process::StartStopOrder::Refusal::kStopUnderWay
                                            ? "a stop is under way"
                                            : "another start is in flight");
    return -1;
  }
  return callScript(*project, start).isOk() ? 0 : -1;
}

void ScriptCommands::RunScript(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(1)).answer(reply)) return;
  if (robot_map::stopHolds(robotMap::instance())) {
    return refuse(reply, "RunScript refused: an emergency stop is pressed");
  }
  if (dragTeaching()) return refuse(reply, "RunScript refused: drag teaching is on");
  // From here to the reply this is the one start in flight: a second start
  // on any road is refused, and a stop that comes keeps it from handing its
  // line to the shell, or ends what it started.
  common::process::StartStopOrder::Start start = common::process::ProgramOrder().startAfterStops(kStopsEnd);
  if (!start) {
    if (start.refusal() == common::process::StartStopOrder::Refusal::kStopUnderWay) {
      return refuse(reply, "RunScript refused: a stop of the script is under way");
    }
    return refuse(reply, "[Api::StartScript] lua script is running !   can not create new thread!!!!");
  }
  // An interpreter that still runs (started by the data server, or not yet
  // ended) refuses the start as a set status word does.
  const std::int32_t scriptWord = word(robot_map::kScriptStatus);
  const std::vector<pid_t> interpreters = luaInterpreters();
  if (scriptWord != 0 || !interpreters.empty()) {
    RPC_LOG_INFO("RunScript refused: script word {}, {} interpreter(s) running{}", scriptWord, interpreters.size(),
                 interpreters.empty() ? "" : fmt::format(", pid {}", interpreters.front()));
    return refuse(reply, "[Api::StartScript] lua script is running !   can not create new thread!!!!");
  }
  const ProjectSettings settings = projectSettings();
  st_project project;
  {
    std::lock_guard lock(settings.mutex);
    st_project* found = nullptr;
    if (!settings.reader.RegexProjectFile(args[0].c_str(), &found) || found == nullptr) {
      return refuse(reply, "files reading is failed");
    }
    project = *found;
  }
  if (!projectFilesPresent(project).answer(reply)) return;
  project.reserved = "null";
  if (!luaCommandLine(project)) return refuse(reply, "files reading is failed");
  setWord(robot_map::kControlType, 1);
  {
    const interface::CommandHold hold;
    sendControlType(controlType_auto);
    (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                   "alloc_SetQueuedCmdStopClear() error ,pack is nullptr");
    (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec),
                   "alloc_SetQueuedCmdStartExec() error ,pack is nullptr");
  }
  const CommandResult called = callScript(project, start);
  // Shown or ended: a stop need not wait for this start any longer.
  start.end();
  called.answer(reply);
}

void ScriptCommands::StopScript(const Args& args, std::string& reply) {
  logArgs(args);
  if (word(robot_map::kIsErr) != 0) {
    // Said with what stands: an alarm in automatic mode has stopped the
    // program already, and the queue runs again only after ClearError().
    const bool programRuns = word(robot_map::kScriptStatus) != 0 || !luaInterpreters().empty();
    return refuse(reply, fmt::format("under error status ...  can not StopScript ! {}; ClearError() clears the "
                                     "alarm (GetErrorID() names it) and starts the queue again",
                                     programRuns ? "the program runs on" : "no program runs, the alarm stopped it"));
  }
  if (!counted(args, ArgCount::exactly(0)).answer(reply)) return;
  // Under way until the reply: no start begins meanwhile, and one that had
  // handed its line to the shell has ended or shown its interpreter.
  ProgramStop stop;
  const interface::CommandHold hold;
  bool stopped = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                          "alloc_SetQueuedCmdStopClear() error ,pack is nullptr")
                     .isOk();
  const common::process::StopReport interpreters = stop.endInterpreters();
  // What the program queued until it ended is dropped too, a request the
  // data server was still serving when it ended included.
  if (!interpreters.found.empty()) {
    std::this_thread::sleep_for(kQueueSettle);
    stopped = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                       "alloc_SetQueuedCmdStopClear() error ,pack is nullptr")
                  .isOk() &&
              stopped;
  }
  setWord(robot_map::kScriptStatus, 0);
  RPC_LOG_INFO(" script_status  change to stopped");
  std::this_thread::sleep_for(kQueueSettle);
  const std::uint64_t restarted = recordClockNow();
  (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec),
                 "alloc_SetQueuedCmdStartExec() error ,pack is nullptr");
  // Answered once the records show the queue open again (or the robot not
  // enabled): a move sent right after the answer is not refused on a record
  // from before the restart.
  (void)awaitRecord(restarted, kRestartShown, [](const RecordView& view) {
    return view.runQueued != 0 || view.mode < kModeEnabled || view.mode == kModeAlarm;
  });
  doneIf(stopped && interpreters.allGone() && stop.startsEnded()).answer(reply);
}

void ScriptCommands::PauseScript(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(0)).answer(reply)) return;
  bool paused = false;
  PauseOutcome outcome = PauseOutcome::kTaken;
  {
    // Held from the look at the status word to the queue's stop: a stop of
    // the other port (which holds it throughout) comes wholly before or after.
    const interface::CommandHold hold;
    const std::int32_t status = word(robot_map::kScriptStatus);
    if (status != 1) {
      return refuse(reply, fmt::format("pause script from tcp/ip faild script_status {} ..... ", status));
    }
    setWord(robot_map::kScriptStatus, 2);
    RPC_LOG_INFO(" script_status  change to suspend. script_status:{}", word(robot_map::kScriptStatus));
    paused = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopExec),
                      "alloc_SetQueuedCmdStopExec() error ,pack is nullptr")
                 .isOk();
    if (paused) outcome = pauseOutcome();
    if (outcome == PauseOutcome::kConveyorRefused) {
      // Nothing was paused: the program runs on, the rail with it, until the
      // data server's stop on the alarm (which may have come already).
      robotMap::instance().replaceWord(robot_map::kScriptStatus, 2, 1);
    } else {
      sendExterAxis(kExterAxisPause);
    }
  }
  if (outcome == PauseOutcome::kConveyorRefused) {
    return refuse(reply,
                  "pause script from tcp/ip refused: conveyor tracking allows no pause, the motion kernel stopped "
                  "the tracking and raised alarm 106 instead, which stops the program in automatic mode; "
                  "ClearError() clears it and starts the queue again");
  }
  const std::uint64_t answered = recordClockNow();
  if (paused) awaitPauseShown(answered);
  RPC_LOG_INFO("pause script from tcp/ip cmd ..... ");
  doneIf(paused).answer(reply);
}

void ScriptCommands::ContinueScript(const Args& args, std::string& reply) {
  logArgs(args);
  if (word(robot_map::kIsErr) != 0) return refuse(reply, "under error status ...  can not continuescript !");
  if (!counted(args, ArgCount::exactly(0)).answer(reply)) return;
  const interface::CommandHold hold;
  if (word(robot_map::kControlType) != 1) {
    setWord(robot_map::kControlType, 1);
    sendControlType(controlType_auto);
  }
  const std::int32_t status = word(robot_map::kScriptStatus);
  if (status != 2) {
    return refuse(reply, fmt::format("refused continue script from tcp/ip, script_status {} ..... ", status));
  }
  setWord(robot_map::kScriptStatus, 1);
  RPC_LOG_INFO(" script_status  change to running  ");
  const bool started = sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec),
                                "alloc_SetQueuedCmdStartExec() error ,pack is nullptr")
                           .isOk();
  RPC_LOG_INFO("continue script from tcp/ip cmd ..... ");
  sendExterAxis(kExterAxisContinue);
  doneIf(started).answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
