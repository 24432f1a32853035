/*
 * Carries out the data sub-process's program control. It finds a running Lua interpreter in /proc,
 * checks a project's files, and runs the remote-control roads that start, stop, pause and resume a
 * program or its motion queue. Each road sends its kernel commands through done() with an error
 * text, and writes the script status and control type words of the shared robot map so the status
 * outputs follow it. The start road refuses before it sends anything when safety, the name or the
 * files fail. It marks the script running only after the queue and parameter commands are taken.
 * updateRemoteScript and getModbusProjectName choose the script name that the remote control runs.
 */
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "install_paths.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"
#include "utils/json/project_structure.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_reply.h"
#include "svr/quillon/subProcess/data/routes/script/shell_safe_text.h"
#include "svr/quillon/subProcess/data/speed_ratio.h"

namespace {

// Alarm ids raised by the start road: no usable project name, or an unusable cpu, global or teach
// point file.
constexpr int kNoProjectAlarm = 8192;
constexpr int kCpuFileAlarm = 8193;
constexpr int kGlobalFileAlarm = 8194;
constexpr int kTeachPointFileAlarm = 8195;
// The script side's alarm of a program that went wrong without an alarm of
// its own ("API usage error"): raised when its interpreter fails.
constexpr int kScriptFailedAlarm = 45314;

// Value of the kRemoteMode word that makes updateRemoteScript take the name from the Modbus
// project register.
constexpr int kModbusRemote = 2;
// Values written to the kScriptStatus and kControlType words of the robot map.
constexpr int kScriptStopped = 0;
constexpr int kScriptRunning = 1;
constexpr int kScriptPaused = 2;
constexpr int kControlWordAuto = 1;
constexpr int kControlWordManual = 2;

// How long after a stop-and-clear of the queue the later requests wait (see stopClearQueue).
constexpr auto kStopClearSettle = std::chrono::milliseconds(200);

bool fileExists(const QString& path) { return access(path.toUtf8().constData(), F_OK) == 0; }

// A name area of the status memory as text; false when it holds no end
// within its size.
bool readNameArea(const char* area, std::size_t size, std::string& out) {
  // strnlen stops at size when no terminator is found, so a length equal to size means the area is
  // unterminated. For example, 32 bytes with no zero give false.
  const std::size_t length = strnlen(area, size);
  if (length >= size) return false;
  out.assign(area, length);
  return true;
}

// Whole names only: a name that does not fit (with its end) is not copied.
bool writeNameArea(char* area, std::size_t size, const std::string& name) {
  // The terminator needs room too: a 31-character name fits a 32-byte area, but a 32-character one
  // is refused. An embedded zero is refused because it would cut the name short.
  if (name.size() >= size || name.find('\0') != std::string::npos) return false;
  std::memcpy(area, name.c_str(), name.size() + 1);
  return true;
}

// The debugger commands under which a program counts as started; settleScriptState acts only on
// these.
bool runningCommand(const std::string& command) {
  return command == "start" || command == "run" || command == "suspend";
}

// The process's name and state from /proc/<pid>/stat; false when it is gone.
bool processNameAndState(const std::string& dir, std::string& name, char& state) {
  std::ifstream in(dir + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // The name field sits in parentheses and may itself hold spaces or parentheses, so the first '('
  // and the last ')' bound it. For "123 (lua) S 1 ..." this gives the name "lua" and state 'S'.
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  // close + 2 must be inside the line for the state character after ") " to exist.
  if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size()) return false;
  name = stat.substr(open + 1, close - open - 1);
  state = stat[close + 2];
  return true;
}

// The second argument of the process's command line.
std::string secondArgument(const std::string& dir) {
  std::ifstream in(dir + "/cmdline", std::ios::binary);
  std::string argument;
  // cmdline holds zero-separated arguments, so the first read takes argv[0], which is dropped. The
  // second read gives argv[1], or an empty string when there is none.
  std::getline(in, argument, '\0');
  argument.clear();
  std::getline(in, argument, '\0');
  return argument;
}

}  // namespace

bool DataSubProcess::interpreterAlive() {
  // Built once; an interpreter counts as the program only when it was started on this script.
  static const std::string startScript = std::string(zelor::paths::kLuaDir) + "/zelor.lua";
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool alive = false;
  while (dirent* entry = readdir(proc)) {
    const char* pid = entry->d_name;
    // Only numeric entries are processes: ".", "..", "self" and any name starting with 0 or a
    // letter are skipped.
    if (pid[0] < '1' || pid[0] > '9' || std::strspn(pid, "0123456789") != std::strlen(pid)) continue;
    const std::string dir = std::string("/proc/") + pid;
    std::string name;
    char state = 0;
    if (!processNameAndState(dir, name, state) || name != "lua") continue;
    // Ended only once every thread has: while the others end, the first
    // thread is a zombie and the command line is already gone.
    if (zelor::common::process::ProcessGone(static_cast<pid_t>(std::atoi(pid)))) continue;
    const std::string argument = secondArgument(dir);
    // A process named lua also counts when no second argument can be read from its command line.
    if (argument == startScript || argument.empty()) {
      alive = true;
      break;
    }
  }
  // Reached both after the break and at the end of the listing, so the directory is always closed.
  closedir(proc);
  return alive;
}

// Ended needs both signs: the output run status reads 0 and no interpreter process is found.
bool DataSubProcess::scriptEnded() { return outputRunStatus() == 0 && !interpreterAlive(); }

bool DataSubProcess::scriptShown() {
  // False only when the status word says running or paused while no interpreter is found.
  return interpreterAlive() || robotMap::instance().loadWord(robot_map::kScriptStatus) == kScriptStopped;
}

void DataSubProcess::settleScriptState() {
  // The cheap checks come first; the /proc scan in interpreterAlive runs only when the command and
  // the status word both show a stale running state.
  if (!runningCommand(lastDebuggerCommand())) return;
  if (robotMap::instance().loadWord(robot_map::kScriptStatus) != kScriptStopped) return;
  if (interpreterAlive()) return;
  DATA_LOG(kInfo, "luaState to {}: the script has ended", "stop");
  setLastDebuggerCommand("stop");
}

void DataSubProcess::setProjectName(const std::string& name) {
  // projectName_ is read and written under textMutex_.
  std::lock_guard<std::mutex> lock(textMutex_);
  projectName_ = name;
}

bool DataSubProcess::projectFilesReady(const st_project& project) {
  // A path that cannot be handed on safely counts as missing.
  const auto usable = [](const QString& path) {
    const QByteArray bytes = path.toUtf8();
    return isShellSafeText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) &&
           fileExists(path);
  };
  for (const QString& cpu : project.cpus) {
    // The first unusable file raises the alarm of its kind and ends the check, so at most one
    // alarm is raised.
    if (!usable(cpu)) {
      DATA_LOG(kError, "The cpu file not exist:{}", cpu.toStdString());
      setAlarm(kCpuFileAlarm);
      return false;
    }
  }
  if (!project.global.isEmpty() && !usable(project.global)) {
    DATA_LOG(kError, "The global file not exist:{}", project.global.toStdString());
    setAlarm(kGlobalFileAlarm);
    return false;
  }
  if (!project.teachPoint.isEmpty() && !usable(project.teachPoint)) {
    DATA_LOG(kError, "The teach point file not exist:{}", project.teachPoint.toStdString());
    setAlarm(kTeachPointFileAlarm);
    return false;
  }
  return true;
}

int DataSubProcess::startRunScript(const char* name) {
  DATA_LOG(kInfo, "**** startRunScript start *****");
  // A safety refusal is logged only: no alarm is raised and no kernel command is sent.
  if (const char* why = safety_.refusal(StartRoad::kProgram)) {
    DATA_LOG(kError, "program start refused: {}", why);
    return 0;
  }
  if (name == nullptr) {
    DATA_LOG(kError, "path.isNull");
    setAlarm(kNoProjectAlarm);
    return 0;
  }
  st_project* project = nullptr;
  // The name is checked for shell-safe text before it reaches RegexProjectFile or the Lua start.
  if (!isShellSafeText(name)) {
    DATA_LOG(kError, "project name with a character not allowed: {}", name);
    setAlarm(kNoProjectAlarm);
    return 0;
  }
  // An empty name, or one that matches no project record, counts as no project.
  if (name[0] == '\0' || !jsonReader.RegexProjectFile(name, &project) || project == nullptr) {
    DATA_LOG(kError, "jsonReader.RegexProjectFile");
    setAlarm(kNoProjectAlarm);
    return 0;
  }
  if (!projectFilesReady(*project)) return 0;

  // No program starts on a queue or parameters the kernel did not take.
  if (!done(*this, alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error") ||
      !done(*this, alloc_SetQueuedCmdStartExec(), "alloc_SetQueuedCmdStartExec() error")) {
    return 0;
  }
  // The common parameters are reloaded so the speed and PTP values sent below are current.
  jsonReader.st_common_load();
  if (!done(*this, alloc_SetSpeedFactorParams(speedRatioByte(jsonReader.paramsSpeedFactor()), false),
            "alloc_SetSpeedFactorParams(jsonReader.paramsSpeedFactor(), 0) error") ||
      !done(*this, alloc_SetPTPJointParams(jsonReader.paramsPTPJoint(), 0),
            "alloc_SetPTPJointParams(jsonReader.paramsPTPJoint(), 0) error") ||
      !done(*this, alloc_SetPTPCoordinateParams(jsonReader.paramsPTPCoordinate(), 0),
            "alloc_SetPTPCoordinateParams(jsonReader.paramsPTPCoordinate(), 0) error")) {
    return 0;
  }

  robotMap& map = robotMap::instance();
  // Marked running and auto before the Lua start. A refused start puts only the status word back
  // to stopped.
  map.storeWord(robot_map::kScriptStatus, kScriptRunning);
  map.storeWord(robot_map::kControlType, kControlWordAuto);
  // This road puts "null" in reserved, where the pendant's start in script_routes.cpp puts the
  // request's peer.
  project->reserved = "null";
  if (lua_calls::startProgram(project) == 0) {
    // Refused (a stop came first, or no router took the line): nothing runs.
    DATA_LOG(kError, "lua start : {} not sent", name);
    map.storeWord(robot_map::kScriptStatus, kScriptStopped);
    return 0;
  }
  // Only after the start line is taken does the program resume, its name get recorded and the last
  // debugger command become "run".
  lua_calls::resume();
  setProjectName(name);
  setLastDebuggerCommand("run");
  switchState_ = kSwitchEnabled;
  setRecordCollision(0);
  DATA_LOG(kInfo, "** startRunScript end ***");
  return 1;
}

// The remote-control roads below (stop, pause, resume, queue control) have
// no reply to fail: each lost command is logged and the status outputs show
// the robot's state. Best effort, as are the stop roads: they take every step
// and never wait.
int DataSubProcess::stopRunScript() {
  // The queue is cleared before the program is stopped. A failed clear does not stop the later
  // steps.
  static_cast<void>(done(*this, alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error"));
  lua_calls::stopProgram();
  remotePause_ = 0;
  setProjectName("");
  setLastDebuggerCommand("stop");
  setRecordCollision(0);
  // The auxiliary axes get the matching stop; pause and continue send kPause and kResume the same
  // way.
  static_cast<void>(done(*this, alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kStop, {0}, 0}, 0), "alloc_SetExterAxisCmd(cmd) error"));
  robotMap& map = robotMap::instance();
  map.storeWord(robot_map::kScriptStatus, kScriptStopped);
  map.storeWord(robot_map::kControlType, kControlWordManual);
  return 1;
}

void DataSubProcess::scriptFailedEnd(const std::string& how) {
  DATA_LOG(kError, "lua program ended by {}: queue stopped and cleared, alarm {}", how, kScriptFailedAlarm);
  // Best effort: a second clear follows (failedScriptDuty), and the alarm
  // raised here holds the queue.
  static_cast<void>(done(*this, alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error"));
  setLastDebuggerCommand("stop");
  robotMap::instance().storeWord(robot_map::kScriptStatus, kScriptStopped);
  setAlarm(kScriptFailedAlarm);
}

int DataSubProcess::pauseRunScript() {
  // Pause stops execution without clearing, so the queued moves stay for continueRunScript to
  // restart.
  static_cast<void>(done(*this, alloc_SetQueuedCmdStopExec(), "alloc_SetQueuedCmdStopExec() error"));
  setLastDebuggerCommand("suspend");
  remotePause_ = 1;
  static_cast<void>(done(*this, alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kPause, {0}, 0}, 0), "alloc_SetExterAxisCmd(cmd) error"));
  robotMap& map = robotMap::instance();
  map.storeWord(robot_map::kScriptStatus, kScriptPaused);
  map.storeWord(robot_map::kControlType, kControlWordAuto);
  return 1;
}

int DataSubProcess::continueRunScript() {
  static_cast<void>(done(*this, alloc_SetQueuedCmdStartExec(), "alloc_SetQueuedCmdStartExec() error"));
  setLastDebuggerCommand("run");
  // remotePause_ is set back to 0, as in stopRunScript, after pauseRunScript set it to 1.
  remotePause_ = 0;
  robotMap& map = robotMap::instance();
  map.storeWord(robot_map::kScriptStatus, kScriptRunning);
  map.storeWord(robot_map::kControlType, kControlWordAuto);
  setRecordCollision(0);
  static_cast<void>(done(*this, alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kResume, {0}, 0}, 0), "alloc_SetExterAxisCmd(cmd) error"));
  return 1;
}

int DataSubProcess::startQueue() {
  static_cast<void>(done(*this, alloc_SetQueuedCmdStartExec(), "alloc_SetQueuedCmdStartExec() error"));
  // Returns 0 whether or not the kernel took the command.
  return 0;
}

int DataSubProcess::stopQueue() {
  DATA_LOG(kInfo, " [DataSubProcess::stopQueue] enter ...");
  static_cast<void>(done(*this, alloc_SetQueuedCmdStopExec(), "alloc_SetQueuedCmdStopExec() error"));
  return 0;
}

int DataSubProcess::stopClearQueue() {
  DATA_LOG(kInfo, " [DataSubProcess::stopClearQueue] enter ...");
  static_cast<void>(done(*this, alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error"));
  // checkRequest takes the requests after this one once it has settled.
  stopClearSettled_ = std::chrono::steady_clock::now() + kStopClearSettle;
  return 0;
}

// Always returns 0; the result shows only in the log and in the kScriptName area.
int DataSubProcess::updateRemoteScript() {
  DATA_LOG(kInfo, " [DataSubProcess::updateRemoteScript] enter ...");
  robotMap& map = robotMap::instance();
  char* target = map.entry() + robot_map::kScriptName;
  std::string name;
  // Under Modbus remote mode, a valid project selected by the register wins. Otherwise, or when no
  // project is selected there, the default remote project name area is used.
  bool found = map.loadWord(robot_map::kRemoteMode) == kModbusRemote && getModbusProjectName(name) != 0;
  if (!found && !readNameArea(map.entry() + robot_map::kRemoteProjectName, robot_map::kRemoteProjectNameSize, name)) {
    DATA_LOG(kError, "default remote script name without its end in {} bytes, not copied",
             robot_map::kRemoteProjectNameSize);
    return 0;
  }
  // The name is written whole or not at all, so the script name area never holds a cut name.
  if (!writeNameArea(target, robot_map::kScriptNameSize, name)) {
    DATA_LOG(kError, "script name of {} bytes does not fit {} bytes, not copied", name.size(),
             robot_map::kScriptNameSize);
    return 0;
  }
  DATA_LOG(kInfo, " ScriptName:{}", name);
  return 0;
}

int DataSubProcess::getModbusProjectName(std::string& name) {
  const int reg = jsonReader.modbusCtrl.optionProject;
  // A negative register number means no register is configured.
  if (reg < 0) return 0;
  // The register number is bounds-checked before it is turned into an address in the map.
  if (reg >= static_cast<int>(robot_map::kTableEntries)) {
    DATA_LOG(kError, "modbus project register {} outside the holding registers", reg);
    return 0;
  }
  // The register sits in the shared robot map, so it is read as one atomic 16-bit load.
  const std::uint16_t value = std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(
                                  robotMap::instance().entry() + robot_map::holdingRegister(reg)))
                                  .load(std::memory_order_relaxed);
  // Values 1 to 9 pick projects[0] to projects[8]; for example, 3 picks projects[2]. A value of 0
  // or above 9 selects nothing.
  if (value < 1 || value > 9) return 0;
  const st_modbusProject& entry = jsonReader.modbusCtrl.projects[value - 1];
  if (!entry.valid) return 0;
  name = entry.name;
  return 1;
}

int DataSubProcess::clearCollision() {
  // Clears the recorded collision and the map's warning word together.
  setRecordCollision(0);
  robotMap::instance().storeWord(robot_map::kIsWarn, 0);
  return 0;
}
