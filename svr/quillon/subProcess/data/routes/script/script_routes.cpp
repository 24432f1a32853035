// debugger/start, stop, run, suspend, getSuspend, stepIn, state and
// globalVar: the pendant's control of the Lua project.
#include <cstdint>
#include <cstdio>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "lib/common/process/proc_entry.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "lib/common/util/json_util.h"
#include "install_paths.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/script/script_needs.h"
#include "utils/json/project_structure.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"
#include "svr/quillon/subProcess/data/routes/script/shell_safe_text.h"
#include "svr/quillon/subProcess/data/speed_ratio.h"
#include "svr/quillon/subProcess/data/routes/mode_refusal.h"

namespace {

using namespace route_support;
using zelor::common::util::JsonUtil;

constexpr int kNoProjectAlarm = 8192;

constexpr int kScriptStopped = 0;
constexpr int kScriptRunning = 1;
constexpr int kScriptPaused = 2;
constexpr int kControlWordAuto = 1;
constexpr int kControlWordManual = 2;


std::string globalVarPath() { return std::string(zelor::paths::kProjectDir) + "/project/globalVar.json"; }

// The text as a JSON string, quotes included.
std::string jsonString(const std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return buffer.GetString();
}


// The interpreter's process name.
constexpr const char* kLuaProcessName = "lua";

}  // namespace

struct ScriptRoutes {
  // The debugger's breakpoints and step over: answered, nothing done.
  static RouteResult luaNothing(HttpRequest&, ScriptNeeds*) { return RouteResult::answered(true); }

  static void scriptLog(ScriptNeeds* server) {
    DATA_LOG(kInfo, "lua suspend :filename: {}, scriptstatus:{}", server->projectName(),
             robotMap::instance().loadWord(robot_map::kScriptStatus));
  }

  static RouteResult luaStart(HttpRequest& request, ScriptNeeds* server) {
    if (server->remoteControl()) return failedByMode(request.uri, RefusingMode::kRemoteControl);
    if (!request.isPost()) {
      return RouteResult::answered(kRefusedReply);
    }
    if (const char* why = server->safety().refusal(StartRoad::kProgram)) {
      DATA_LOG(kError, "lua start refused: {}", why);
      return RouteResult::failed(why);
    }
    // The router would refuse the start line, and the queue clear below would
    // drop the running program's moves: a start while one runs changes nothing.
    if (!zelor::common::process::FindByName(kLuaProcessName).empty()) {
      DATA_LOG(kError, "lua start refused: a program is running");
      return RouteResult::failed();
    }
    server->setRunScriptSource(1);
    server->leaveDragMode();
    RouteResult result = RouteResult::ok();
    const ModeFound found = switchToAuto(server, result);
    if (result.isOk()) result = startProject(request, server);
    if (!result.isOk()) restoreMode(server, found);
    return result;
  }

  // The control type a start found, put back when the start is refused.
  struct ModeFound {
    int controlType;
    std::int32_t word;
  };

  // `taken` fails when the kernel did not take auto: no program starts then.
  static ModeFound switchToAuto(ScriptNeeds* server, RouteResult& taken) {
    const ModeFound found{server->controlType(), robotMap::instance().loadWord(robot_map::kControlType)};
    taken = sent(server->kernel(), server->kernel().alloc_SetControlType(DataModes::kControlAuto),
                 "alloc_SetControlType(controlType_auto) error");
    server->setControlType(DataModes::kControlAuto);
    robotMap::instance().storeWord(robot_map::kControlType, kControlWordAuto);
    // The start writes no file (these words live in shared memory), so it
    // flushes none: a flush of every disk would hold the loop, and a stop
    // behind it, while other programs keep the disks busy. The scripts it
    // runs are flushed by the roads that write them.
    return found;
  }

  static void restoreMode(ScriptNeeds* server, const ModeFound& found) {
    if (found.controlType == DataModes::kControlAuto) return;
    DATA_LOG(kInfo, "lua start refused: control type back to {}", found.controlType);
    if (found.controlType == DataModes::kControlManual) {
      // Best effort: the start is refused either way, and no program runs;
      // a manual the kernel did not take is logged, and the mode the monitor
      // reads from the robot's record stays what it reports.
      static_cast<void>(done(server->kernel(), server->kernel().alloc_SetControlType(DataModes::kControlManual),
                             "alloc_SetControlType(controlType_manual) error"));
    }
    server->setControlType(found.controlType);
    robotMap::instance().storeWord(robot_map::kControlType, found.word);
  }

  // The start from the body on, in auto; ok once the program is on its way.
  static RouteResult startProject(HttpRequest& request, ScriptNeeds* server) {
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    const rapidjson::Value* project = member(doc, "project");
    if (project == nullptr || !project->IsString()) {
      server->setAlarm(kNoProjectAlarm);
      return project == nullptr ? missing(doc, "project") : RouteResult::failed();
    }
    const std::string name(project->GetString(), project->GetStringLength());
    server->setProjectName(name);
    DATA_LOG(kInfo, "lua start : {}", name);
    if (name.empty() || name.find('\0') != std::string::npos || !isShellSafeText(name)) {
      DATA_LOG(kError, "project name with a character not allowed: {}", name);
      server->setAlarm(kNoProjectAlarm);
      return RouteResult::failed();
    }
    st_project* record = nullptr;
    if (!server->reader().RegexProjectFile(name.c_str(), &record) || record == nullptr) {
      DATA_LOG(kError, "jsonReader.RegexProjectFile");
      server->setAlarm(kNoProjectAlarm);
      return RouteResult::failed();
    }
    DATA_LOG(kInfo, "[{}], teachPoint: {}", "luaStart", record->teachPoint.toStdString());
    if (!server->projectFilesReady(*record)) return RouteResult::failed();
    if (request.peer.empty()) {
      DATA_LOG(kError, "Get error connection by req");
      return RouteResult::failed();
    }

    JsonProjectReader& reader = server->reader();
    reader.st_common_load();
    // No program starts on a queue or parameters the kernel did not take.
    PluginBase& k = server->kernel();
    if (RouteResult r = sent(k, k.alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error"); !r.isOk()) {
      return r;
    }
    if (RouteResult r = sent(k, k.alloc_SetQueuedCmdStartExec(), "alloc_SetQueuedCmdStartExec() error"); !r.isOk()) {
      return r;
    }
    if (RouteResult r = sent(k, k.alloc_SetSpeedFactorParams(speedRatioByte(reader.paramsSpeedFactor()), false),
                             "alloc_SetSpeedFactorParams(server->reader().paramsSpeedFactor(), 0) error");
        !r.isOk()) {
      return r;
    }
    if (RouteResult r = sent(k, k.alloc_SetPTPJointParams(reader.paramsPTPJoint(), 0),
                             "alloc_SetPTPJointParams(server->reader().paramsPTPJoint(), 0) error");
        !r.isOk()) {
      return r;
    }
    if (RouteResult r = sent(k, k.alloc_SetPTPCoordinateParams(reader.paramsPTPCoordinate(), 0),
                             "alloc_SetPTPCoordinateParams(server->reader().paramsPTPCoordinate(), 0) error");
        !r.isOk()) {
      return r;
    }

    record->reserved = QString::fromStdString(request.peer);
    // Running from here on, as every other start road says.
    robotMap::instance().storeWord(robot_map::kScriptStatus, kScriptRunning);
    const int started = lua_calls::startProgram(record);
    if (started == 0) {
      DATA_LOG(kError, "lua start : {} not sent", name);
      robotMap::instance().storeWord(robot_map::kScriptStatus, kScriptStopped);
      return RouteResult::failed();
    }
    lua_calls::resume();
    return RouteResult::ok();
  }

  static RouteResult luaStop(HttpRequest& request, ScriptNeeds* server) {
    if (server->remoteControl() && server->stopInProgress()) return RouteResult::failed();
    if (!request.isPost()) {
      return RouteResult::answered(kRefusedReply);
    }
    server->setStopInProgress(true);
    lua_calls::stopProgram();
    // A stop takes every step; the answer fails with the first command the
    // kernel did not take (a queue not cleared may still move the arm).
    PluginBase& k = server->kernel();
    RouteResult result = sent(k, k.alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error");
    RouteResult aux = sent(k, k.alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kStop, {0}, 0}, 0),
                           "alloc_SetExterAxisCmd(cmd) error");
    if (result.isOk()) result = std::move(aux);
    robotMap& map = robotMap::instance();
    map.storeWord(robot_map::kControlType, kControlWordManual);
    RouteResult manual =
        sent(k, k.alloc_SetControlType(DataModes::kControlManual), "alloc_SetControlType(controlType_manual) error");
    if (result.isOk()) result = std::move(manual);
    server->setControlType(DataModes::kControlManual);
    map.storeWord(robot_map::kScriptStatus, kScriptStopped);
    const std::uint8_t source = server->runScriptSource();
    DATA_LOG(kInfo, "[{}], recv lua stop cmd.isLuaStart: {},isReset: {}", "luaStop", source,
             server->stopConf().enable ? 1 : 0);
    DATA_LOG(kInfo, "lua stop : {}", server->projectName());
    if (source == 0 || !server->stopConf().enable || !server->startStopToPose()) {
      server->setRunScriptSource(0);
      server->setStopInProgress(false);
    }
    return result;
  }

  static RouteResult luaRun(HttpRequest& request, ScriptNeeds* server) {
    if (server->remoteControl()) return failedByMode(request.uri, RefusingMode::kRemoteControl);
    if (!request.isPost()) {
      return RouteResult::answered(kRefusedReply);
    }
    server->setRecordCollision(0);
    // A queue the kernel did not restart stays paused, and so does the
    // program.
    if (RouteResult r = sent(server->kernel(), server->kernel().alloc_SetQueuedCmdStartExec(),
                             "alloc_SetQueuedCmdStartExec() error");
        !r.isOk()) {
      return r;
    }
    robotMap& map = robotMap::instance();
    map.storeWord(robot_map::kPauseCopy, 0);
    if (map.loadWord(robot_map::kScriptStatus) == kScriptPaused) map.storeWord(robot_map::kScriptStatus, kScriptRunning);
    RouteResult aux = sent(server->kernel(), server->kernel().alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kResume, {0}, 0}, 0),
                           "alloc_SetExterAxisCmd(cmd) error");
    lua_calls::resume();
    scriptLog(server);
    return aux;
  }

  static RouteResult luaSuspend(HttpRequest& request, ScriptNeeds* server) {
    if (server->remoteControl()) return failedByMode(request.uri, RefusingMode::kRemoteControl);
    if (!request.isPost()) {
      return RouteResult::answered(kRefusedReply);
    }
    // Both are sent; failed with the first the kernel did not take.
    RouteResult result =
        sent(server->kernel(), server->kernel().alloc_SetQueuedCmdStopExec(), "alloc_SetQueuedCmdStopExec() error");
    RouteResult aux = sent(server->kernel(), server->kernel().alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kPause, {0}, 0}, 0),
                           "alloc_SetExterAxisCmd(cmd) error");
    scriptLog(server);
    return result.isOk() ? aux : result;
  }

  static RouteResult luaGetSuspend(HttpRequest& request, ScriptNeeds* server) {
    if (!request.isGet()) return RouteResult::ok();
    const bool stopped = kernel_images::stopStatus() != 0;
    DATA_LOG(kInfo, "[{}], get Suspend status is {}", "luaGetSuspend", stopped);
    return RouteResult::answered(stopped);
  }

  static RouteResult luaStepInStatus(HttpRequest& request, ScriptNeeds* server) {
    if (!request.isGet()) return RouteResult::ok();
    return RouteResult::answered(kernel_images::stepInEnable() != 0);
  }

  static RouteResult luaState(HttpRequest& request, ScriptNeeds* server) {
    if (!request.isGet()) {
      return RouteResult::answered(kRefusedReply);
    }
    server->settleScriptState();
    return RouteResult::answered("{\n\"value\":" + jsonString(server->lastDebuggerCommand()) + ",\n\"prjname\":" +
                                 jsonString(server->projectName()) + "\n}");
  }

  static RouteResult luaGlobalVar(HttpRequest& request, ScriptNeeds* server) {
    const std::string path = globalVarPath();
    if (request.isGet()) {
      std::string text;
      if (JsonUtil::readJsonFile(path.c_str(), text) != 0 || text.empty()) return RouteResult::failed();
      return RouteResult::answered(text);
    }
    if (!request.isPost()) return RouteResult::failed();
    const int running = lua_calls::runStatus();
    if (running != 0) return RouteResult::failed();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc, BodyFault::kDocument); !body.isOk()) return body;
    return JsonUtil::writeJsonFile(path.c_str(), &doc, true) == 0 ? RouteResult::ok() : RouteResult::failed();
  }
};

void registerScriptRoutes(FamilyRoutes<ScriptNeeds>& table) {
  for (const char* m : {"stepOver", "setb", "delb", "delallb"}) table.add("debugger", m, &ScriptRoutes::luaNothing);
  table.add("debugger", "start", &ScriptRoutes::luaStart);
  table.add("debugger", "stop", &ScriptRoutes::luaStop);
  table.add("debugger", "run", &ScriptRoutes::luaRun);
  table.add("debugger", "suspend", &ScriptRoutes::luaSuspend);
  table.add("debugger", "getSuspend", &ScriptRoutes::luaGetSuspend);
  table.add("debugger", "stepIn", &ScriptRoutes::luaStepInStatus);
  table.add("debugger", "state", &ScriptRoutes::luaState);
  table.add("debugger", "globalVar", &ScriptRoutes::luaGlobalVar);
}
