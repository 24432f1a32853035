// settings/function/<sub>: the function settings files (remote control, IO
// and Modbus control, safety inputs, collision, fan, payload) applied to the
// running system, the posture conversions and the script parameters.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <json/value.h>
#include <rapidjson/document.h>

#include "lib/common/util/json_util.h"
#include "install_paths.h"
#include "utils/json/function_settings.h"
#include "utils/json/parameter_globals.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/file_handler.h"
#include "svr/quillon/subProcess/data/routes/function_settings/function_settings_needs.h"
#include "svr/quillon/subProcess/data/routes/function_settings/function_settings_shape.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;
using zelor::common::util::JsonUtil;
namespace fs = function_settings;

constexpr int kControlWordManual = 2;

constexpr int kPostureInverse = 1;
constexpr int kPostureForward = 2;
constexpr int kPoseValues = 4;

// How long a selection waits for the program it stopped to be gone: the
// stop's grace and kill times, with room for a loaded machine.
constexpr std::chrono::milliseconds kSelectionStopBound{5000};
constexpr std::chrono::milliseconds kSelectionStopPoll{10};
// Each look at the run status reads at most one of the router's messages.
constexpr int kStatusReads = 8;

// A function-settings file below the project folder.
std::string projectFile(const char* relative) { return std::string(zelor::paths::kProjectDir) + "/" + relative; }

// Float `index` of a reply, 0 when the reply is missing or short.
float replyFloat(const Packet* reply, int index) {
  float value = 0.0f;
  const int offset = index * static_cast<int>(sizeof value);
  if (reply != nullptr && reply->paramBytes() >= offset + static_cast<int>(sizeof value)) {
    std::memcpy(&value, reply->params + offset, sizeof value);
  }
  return value;
}

// rawData as four numbers: ok, else failed when it is not an array of four
// numbers that a float holds.
RouteResult poseValues(const rapidjson::Value& raw, float (&out)[kPoseValues]) {
  if (!raw.IsArray() || raw.Size() != kPoseValues) {
    return RouteResult::failed("member \"rawData\" is not an array of 4 numbers");
  }
  for (rapidjson::SizeType i = 0; i < kPoseValues; ++i) {
    if (!asFloat(raw[i], out[i])) return notANumber("rawData");
  }
  return RouteResult::ok();
}

// A remote-control selection: the program name and the mode text.
struct RemoteSelection {
  std::string name;
  std::string mode;
  bool operator==(const RemoteSelection&) const = default;
};

void putFrame(const tagCoordParamsFull& frame, float (&out)[4]) {
  out[0] = frame.x;
  out[1] = frame.y;
  out[2] = frame.z;
  out[3] = frame.r;
}

}  // namespace

struct FunctionSettingsRoutes {
  // The kernel's current frame of one kind; -1 when it gave none.
  static long kernelFrameIndex(FunctionSettingsNeeds* server, bool user) {
    Packet* reply = user ? server->kernel().alloc_GetUserCoordParams() : server->kernel().alloc_GetToolCoordParams();
    if (reply == nullptr) {
      DATA_LOG(kError, user ? "alloc_GetUserCoordParams() error" : "alloc_GetToolCoordParams() error");
      return -1;
    }
    long index = -1;
    std::uint32_t word = 0;
    if (reply->paramBytes() >= static_cast<int>(sizeof word)) {
      std::memcpy(&word, reply->params, sizeof word);
      index = static_cast<long>(word);
    }
    server->kernel().freePluginPacket(reply);
    return index;
  }

  // Back to the pendant: the current frames go to the kernel unless it has
  // them already.
  static void restoreFrame(FunctionSettingsNeeds* server, long kernelIndex, bool user) {
    const int current = server->currentFrame(user);
    if (kernelIndex == current) {
      DATA_LOG(kError, user ? "the index of user is the same with algs, it is {}"
                            : "the index of tool is the same with algs, it is {}",
               current);
      return;
    }
    if (current < 0 || current >= kFrameCount) return;
    JsonProjectReader& reader = server->reader();
    server->editFrames([&](tagCoordParamsFull& userFrame, tagCoordParamsFull& toolFrame) {
      tagCoordParamsFull& frame = user ? userFrame : toolFrame;
      if (!copyFrame(user ? reader.userCoord : reader.toolCoord, current, frame)) return;
      if (user) {
        const bool ok = done(server->kernel(), server->kernel().alloc_SetUserCoordParams(&frame, false),
                             "alloc_SetUserCoordParams(&userParams, false) error");
        DATA_LOG(kInfo, "remoteMode:user user : {}, isok: {}", current, ok);
      } else {
        const bool ok = done(server->kernel(), server->kernel().alloc_SetToolCoordParams(&frame, false),
                             "alloc_SetToolCoordParams(&toolParams, false) error");
        DATA_LOG(kInfo, "remoteMode:tool index : {}, isok: {}", current, ok);
      }
    });
  }

  // The selection in force: the mode of the pendant's side, and the program
  // name and mode word the remote control loaded; an empty mode when the two
  // sides do not agree.
  static RemoteSelection selectionInForce(FunctionSettingsNeeds* server) {
    const robotMap& map = robotMap::instance();
    const char* name = map.entry() + robot_map::kRemoteProjectName;
    RemoteSelection selection{std::string(name, strnlen(name, robot_map::kRemoteProjectNameSize)),
                              server->remoteMode()};
    if (map.loadWord(robot_map::kRemoteMode) != remoteCtl::modeOf(selection.mode)) selection.mode.clear();
    return selection;
  }

  // The posted selection, written through: the file first, so that what is
  // applied and answered true is what was posted; a body the remote control
  // could not use is refused before anything is written or applied. The
  // selection in force posted again re-reads the remote control's channels
  // without its stop of the program and the queue: with no program running
  // the queue runs on (a program running beside a remote mode is still
  // stopped by the selection itself, as on every such post).
  static RouteResult settFuntionHandle_remoteControl(HttpRequest& request, FunctionSettingsNeeds* server) {
    DATA_LOG(kInfo, "enter....");
    // One selection at a time: the one whose stopped program is still
    // ending finishes first.
    if (selectionPending()) {
      DATA_LOG(kError, "remote control selection refused: the last one still waits for its stopped program");
      return RouteResult::answered(false);
    }
    const RemoteSelection before = selectionInForce(server);
    const RouteResult result =
        BasicHttpFileHandler(projectFile(fs::remote_control::kFile).c_str(), request, remoteControlShapeFault);
    if (!result.isOk()) return result;
    RemoteSelection posted;
    server->reader().get_remotectrl_conf(posted.name, posted.mode);
    const bool unchanged = !before.mode.empty() && posted == before;
    const auto finishSelection = [server, unchanged, posted] {
      if (unchanged) {
        DATA_LOG(kInfo, "remote control selection unchanged (name {}, mode {}): the queue is not stopped",
                 posted.name, posted.mode);
      }
      remoteCtl::instance().ReInit(unchanged ? remoteCtl::RunningProgram::kKeep : remoteCtl::RunningProgram::kStop);
      // The route runs on the request duty's loop: the stop of the program and
      // the queue that a new selection asked for is taken here, before the
      // answer, so that it never reaches a start sent after it.
      server->takeStopRequests();
      return RouteResult::answered(true);
    };
    if (!applyRemoteSelection(server)) return finishSelection();
    // A program was stopped: the rest follows once its interpreter is gone
    // (bounded), from a timer of the loop. Meanwhile the remote-control flag
    // refuses the pendant's starts.
    selectionPending() = true;
    const auto deadline = std::chrono::steady_clock::now() + kSelectionStopBound;
    request.replyDelay = kSelectionStopPoll;
    request.finishPoll = kSelectionStopPoll;
    request.finish = [server, deadline, finishSelection](FinishCall call) -> std::optional<RouteResult> {
      if (call != FinishCall::kClosing && server->scriptInterpreterAlive() &&
          std::chrono::steady_clock::now() < deadline) {
        return std::nullopt;
      }
      if (server->scriptInterpreterAlive()) {
        DATA_LOG(kError, "remote control selection: the program still runs {} ms after its stop",
                 kSelectionStopBound.count());
      }
      RouteResult finished = finishStoppedProgram(server);
      selectionPending() = false;
      // The selection is stored either way; the answer says when the
      // stopped program's queue or mode did not reach the kernel.
      RouteResult selected = finishSelection();
      return finished.isOk() ? selected : finished;
    };
    return RouteResult::ok();
  }

  // A selection whose stopped program is still ending (loop thread only).
  static bool& selectionPending() {
    static bool pending = false;
    return pending;
  }

  // The run status with the router's messages not yet read taken first: an
  // end that came since the last look is not stopped again.
  static bool programRuns() {
    int running = lua_calls::runStatus();
    for (int read = 1; read < kStatusReads; ++read) running = lua_calls::runStatus();
    return running != 0;
  }

  // What follows the end of the program a selection stopped. Every step is
  // taken; failed when the kernel did not take one of the three commands
  // (the first such is named).
  static RouteResult finishStoppedProgram(FunctionSettingsNeeds* server) {
    PluginBase& k = server->kernel();
    RouteResult result = sent(k, k.alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error");
    RouteResult aux = sent(k, k.alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kStop, {0}, 0}, 0),
                           "alloc_SetExterAxisCmd(cmd) error");
    if (result.isOk()) result = std::move(aux);
    server->setRecordCollision(0);
    DATA_LOG(kInfo, "lua stop : {}", server->projectName());
    server->setRunScriptSource(0);
    server->setStopInProgress(false);
    RouteResult manual =
        sent(k, k.alloc_SetControlType(DataModes::kControlManual), "alloc_SetControlType(controlType_manual) error");
    if (result.isOk()) result = std::move(manual);
    server->setControlType(DataModes::kControlManual);
    return result;
  }

  // The selection of the file as it stands now, applied to the pendant's
  // side. True when it stopped a running program, whose end the caller
  // awaits before finishStoppedProgram.
  static bool applyRemoteSelection(FunctionSettingsNeeds* server) {
    server->loadRemoteSelection();
    robotMap& map = robotMap::instance();
    robot_map::storeControlModeText(map, server->remoteMode());

    if (server->remoteMode() != FunctionSettingsNeeds::kPendantMode) {
      server->setRemoteControl(true);
      if (programRuns()) {
        lua_calls::stopProgram();
        return true;
      }
    } else {
      const long kernelUser = kernelFrameIndex(server, true);
      const long kernelTool = kernelFrameIndex(server, false);
      restoreFrame(server, kernelUser, true);
      restoreFrame(server, kernelTool, false);
      server->setRemoteControl(false);
      map.storeWord(robot_map::kControlType, kControlWordManual);
    }
    return false;
  }

  static RouteResult settFuntionHandle_ioctrl(HttpRequest& request, FunctionSettingsNeeds* server) {
    const RouteResult result =
        BasicHttpFileHandler(projectFile(fs::io_ctrl::kFile).c_str(), request, ioCtrlShapeFault);
    if (!result.isOk()) return result;
    server->loadIoFunctions();
    return RouteResult::answered(true);
  }

  static RouteResult settFuntionHandle_modbusctrl(HttpRequest& request, FunctionSettingsNeeds* server) {
    const RouteResult result =
        BasicHttpFileHandler(projectFile(fs::modbus_ctrl::kFile).c_str(), request, modbusCtrlShapeFault);
    if (!result.isOk()) return result;
    // The reader's record is the table the Modbus project selection reads.
    server->reader().st_modbusctrl_load();
    return RouteResult::answered(true);
  }

  static RouteResult safeSignal(HttpRequest& request, FunctionSettingsNeeds* server) {
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc, BodyFault::kDocument); !body.isOk()) return body;
    const RouteResult fits = settingsBodyFits(projectFile(fs::safe_signal::kFile).c_str(), doc, safeSignalShapeFault);
    if (!fits.isOk()) return fits;
    const bool stored = JsonUtil::setSafeSignalConfig(&doc, true) == 0;
    // The status-light duty reads the inputs from the reader.
    if (stored) server->reader().st_extEstop_load();
    return RouteResult::answered(stored);
  }

  static RouteResult collisionDect(HttpRequest&, FunctionSettingsNeeds* server) {
    JsonProjectReader& reader = server->reader();
    reader.st_collision_load();
    server->setRecordCollision(0);
    // Level 0 switches the kernel's detection off inside the selection.
    if (RouteResult r = sent(server->kernel(), server->kernel().alloc_SetTorDiffParams(reader.GetTorDiffParams(), false),
                             "alloc_SetTorDiffParams(server->reader().GetTorDiffParams(), 0) error");
        !r.isOk()) {
      return r;
    }
    return RouteResult::answered(true);
  }

  static RouteResult postureCalc(HttpRequest& request, FunctionSettingsNeeds* server) {
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    // Each is optional: one absent or no number keeps its default.
    int mode = 0;
    int tool = -1;
    int user = -1;
    (void)memberInt(doc, "mode", mode);
    (void)memberInt(doc, "tool", tool);
    (void)memberInt(doc, "user", user);
    DATA_LOG(kInfo, "mode {}, tool {} user {}", mode, tool, user);
    if (mode != kPostureInverse && mode != kPostureForward) {
      return RouteResult::answered(false);
    }
    const rapidjson::Value* raw = member(doc, "rawData");
    if (raw == nullptr || !raw->IsArray()) return RouteResult::ok();
    KinematicsPose pose{};
    if (RouteResult values = poseValues(*raw, pose.position); !values.isOk()) {
      DATA_LOG(kError, "rawData is not four numbers");
      return values;
    }
    {
      JsonProjectReader& reader = server->reader();
      server->editFrames([&](tagCoordParamsFull& userFrame, tagCoordParamsFull& toolFrame) {
        if (user >= 0 && user < kFrameCount) copyFrame(reader.userCoord, user, userFrame);
        if (tool >= 0 && tool < kFrameCount) copyFrame(reader.toolCoord, tool, toolFrame);
        putFrame(userFrame, pose.user);
        putFrame(toolFrame, pose.tool);
      });
    }
    if (mode == kPostureInverse) pose.handType = memberTrue(doc, "handType") ? 1 : 0;

    Packet* reply = mode == kPostureInverse ? server->kernel().alloc_GetPointInverseCal(&pose)
                                            : server->kernel().alloc_GetPointForwardCal(&pose);
    if (reply == nullptr || reply->paramBytes() < static_cast<int>(sizeof(KinematicsPose))) {
      if (reply != nullptr) server->kernel().freePluginPacket(reply);
      return RouteResult::answered(false);
    }
    KinematicsPose result{};
    std::memcpy(&result, reply->params, sizeof result);
    server->kernel().freePluginPacket(reply);

    Json::Value out(Json::objectValue);
    out["status"] = result.result == 0;
    Json::Value& values = out["value"];
    values = Json::Value(Json::arrayValue);
    for (const float v : result.position) values.append(static_cast<double>(v));
    const std::string text = styled(out);
    if (mode == kPostureInverse) DATA_LOG(kInfo, "{}", text);
    return RouteResult::answered(text);
  }

  static RouteResult loadParamsReload(HttpRequest&, FunctionSettingsNeeds* server) {
    server->reader().st_setloadparams_load();
    return RouteResult::answered(true);
  }

  static RouteResult fanCtrlReload(HttpRequest&, FunctionSettingsNeeds* server) {
    server->reader().st_fanCtrl_load();
    return RouteResult::answered(true);
  }

  static RouteResult scriptParams(HttpRequest&, FunctionSettingsNeeds* server) {
    Json::Value out(Json::objectValue);
    Packet* common = server->kernel().alloc_GetPTPCommonParams();
    if (common == nullptr) DATA_LOG(kError, "alloc_GetPTPCommonParams() error");
    out["speedJ"] = replyFloat(common, 0);
    out["accelJ"] = replyFloat(common, 1);
    out["speedL"] = replyFloat(common, 3);
    out["accelL"] = replyFloat(common, 5);
    if (common != nullptr) server->kernel().freePluginPacket(common);
    Packet* jump = server->kernel().alloc_GetPTPJump2Params();
    if (jump == nullptr) DATA_LOG(kError, "alloc_GetPTPJump2Params() error");
    out["archStart"] = replyFloat(jump, 0);
    out["archEnd"] = replyFloat(jump, 1);
    out["archZLimit"] = replyFloat(jump, 2);
    if (jump != nullptr) server->kernel().freePluginPacket(jump);
    return RouteResult::answered(styled(out));
  }

  static RouteResult loadParamsRead(HttpRequest&, FunctionSettingsNeeds* server) {
    Json::Value out(Json::objectValue);
    const st_loadParams load = loadParamsCopy();
    out["inertiaX"] = load.inertiaX;
    out["inertiaY"] = load.inertiaY;
    out["inertiaZ"] = load.inertiaZ;
    out["loadValue"] = load.loadValue;
    out["toolLength"] = load.toolLength;
    return RouteResult::answered(styled(out));
  }

  static RouteResult safeSignalRead(HttpRequest&, FunctionSettingsNeeds* server) {
    rapidjson::Document* doc = nullptr;
    const int ret = JsonUtil::getSafeSignalConfig(&doc, false);
    const std::unique_ptr<rapidjson::Document> owned(doc);
    if (ret != 0 || doc == nullptr) {
      DATA_LOG(kError, "getSafeSignalConfig return {}", ret);
      return RouteResult::failed("the safety-input settings " + projectFile(fs::safe_signal::kFile) +
                                 " could not be read");
    }
    std::string text;
    JsonUtil::json2str(*doc, text);
    return RouteResult::answered(std::move(text));
  }

  // The route settings/function itself: its sub-routes are the rows of
  // registerFunctionSettingsRoutes; a sub-route or method none of them
  // serves comes here.
  static RouteResult settRemoteControl(HttpRequest&, FunctionSettingsNeeds* server) {
    return RouteResult::failed(http_status::kBadMethod);
  }
};

void registerFunctionSettingsRoutes(FamilyRoutes<FunctionSettingsNeeds>& routes) {
  using R = FunctionSettingsRoutes;
  static constexpr FamilyRoutes<FunctionSettingsNeeds>::SubRow kRows[] = {
      {"remoteControl", EVHTTP_REQ_POST, &R::settFuntionHandle_remoteControl},
      {"loadParams", EVHTTP_REQ_POST, &R::loadParamsReload},
      {"safeSignal", EVHTTP_REQ_POST, &R::safeSignal},
      {"collisionDect", EVHTTP_REQ_POST, &R::collisionDect},
      {"ioctrl", EVHTTP_REQ_POST, &R::settFuntionHandle_ioctrl},
      {"modbusctrl", EVHTTP_REQ_POST, &R::settFuntionHandle_modbusctrl},
      {"fanCtrl", EVHTTP_REQ_POST, &R::fanCtrlReload},
      {"postureCalc", EVHTTP_REQ_POST, &R::postureCalc},
      {"loadParams", EVHTTP_REQ_GET, &R::loadParamsRead},
      {"safeSignal", EVHTTP_REQ_GET, &R::safeSignalRead},
      {"scriptParams", EVHTTP_REQ_GET, &R::scriptParams},
  };
  routes.addSubRoutes("settings", "function", kRows, &R::settRemoteControl);
}
