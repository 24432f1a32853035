// settings/common, driver, playback, teach, coordinate, version, controlMode,
// systemTime and workTimeRec; properties/controllerType; interface/
// resetCollision, jointBrake and dynamicBrake. The pendant calls them after it
// wrote a settings file, or to read and set the controller's own state.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <json/json.h>
#include <rapidjson/document.h>

#include "lib/common/protocol/axes_group_ref.h"
#include "lib/common/process/shell.h"
#include "lib/common/util/json_util.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/settings/controller_version.h"
#include "svr/quillon/subProcess/data/routes/settings/settings_needs.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/data/routes/route_worker.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"
#include "svr/quillon/subProcess/data/speed_ratio.h"
#include "svr/quillon/subProcess/data/routes/settings/system_time_text.h"
#include "svr/quillon/subProcess/data/routes/settings/version_words.h"
#include "svr/quillon/subProcess/data/routes/settings/work_time_record.h"
#include "svr/quillon/subProcess/data/routes/mode_refusal.h"

namespace {

using namespace route_support;
using zelor::common::util::JsonUtil;

// Bodies for the routes that reply with a status object: controlMode, systemTime, workTimeRec,
// jointBrake and dynamicBrake.
constexpr const char* kStatusTrue = "{\"status\":\"true\"}";
constexpr const char* kStatusFalse = "{\"status\":\"false\"}";
// How often the loop looks whether the clock commands have ended.
constexpr std::chrono::milliseconds kClockPoll{20};
// What the clock-setting line prints when both its commands did their work.
constexpr const char* kClockSet = "clock-set";
// GET on an auxJoint part returns these files as text; POST overwrites them from the request body
// and then has the kernel reload them.
constexpr const char* kPlaybackAuxJoint = "/project/settings/playback/auxJoint.json";
constexpr const char* kTeachAuxJoint = "/project/settings/teach/auxJoint.json";

// Auxiliary-axis sub-command: reload its parameters.
constexpr std::uint32_t kAuxReloadParams = 22;
// The jog mode in which sendInch marks the increment as active (isInch = 1); any other mode sends
// isInch = 0.
constexpr int kStepJog = 2;
// Joint count for the jog-parameter copies and the brake loops; it equals the axis count that
// propAxis reports.
constexpr int kAxes = 4;

constexpr std::uint32_t kBrakeBit = 0x100;
constexpr std::uint32_t kDynamicBrakeBit = 0x200;
// Equals kBrakeBit | kDynamicBrakeBit (0x100 | 0x200 = 0x300).
constexpr std::uint32_t kJointBrakeBits = 0x300;

// Reply for a method a route does not take, built from route_support's kRefusedReply.
RouteResult refused() { return RouteResult::answered(kRefusedReply); }

// Reads a word of the robot data without a lock. atomic_ref needs a non-const reference, hence the
// const_cast; the load itself writes nothing. Relaxed order gives a whole word but orders nothing
// around it.
std::uint32_t loadWord(const std::uint32_t& word) {
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word)).load(std::memory_order_relaxed);
}

// setBits and clearBits each change only the named bits in one atomic read-modify-write, so
// concurrent changes to other bits of the same word are kept.
void setBits(std::uint32_t& word, std::uint32_t bits) {
  std::atomic_ref<std::uint32_t>(word).fetch_or(bits, std::memory_order_relaxed);
}

void clearBits(std::uint32_t& word, std::uint32_t bits) {
  std::atomic_ref<std::uint32_t>(word).fetch_and(~bits, std::memory_order_relaxed);
}

// A bool member of the body; ok to go on, else the result.
RouteResult boolBody(const HttpRequest& request, const char* name, bool& out) {
  rapidjson::Document doc;
  if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
  const rapidjson::Value* v = member(doc, name);
  // An absent member gets missing()'s reply, which names it; a present member that is not a bool
  // gets a failure text. `out` is written only on success.
  if (v == nullptr || !v->IsBool()) {
    DATA_LOG(kError, "{} is not a bool", name);
    if (v == nullptr) return missing(doc, name);
    return RouteResult::failed("member \"" + std::string(name) + "\" is not true or false");
  }
  out = v->GetBool();
  return RouteResult::ok();
}

}  // namespace

// Each handler is a static function taking the request and the data sub-process seen through
// SettingsNeeds; registerSettingsRoutes binds them to their URIs.
struct SettingsRoutes {
  // Property replies as the styled writer renders them.
  static RouteResult propAxis(HttpRequest& request, SettingsNeeds*) {
    // Any method but GET gets a false reply; the fixed axis count matches kAxes.
    if (!request.isGet()) return RouteResult::answered(false);
    return RouteResult::answered("{\n   \"axis\" : 4\n}\n");
  }

  static RouteResult propBusinessType(HttpRequest& request, SettingsNeeds*) {
    if (!request.isGet()) return RouteResult::answered(false);
    return RouteResult::answered("{\n   \"type\" : \"industry\"\n}\n");
  }

  static RouteResult propControllerType(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isGet()) return RouteResult::answered(false);
    // Built as a Json value and rendered by styled, so the layout matches the two fixed texts
    // above; the server argument goes unused.
    Json::Value out(Json::objectValue);
    out["version"] = 1;
    out["name"] = "W7Pro";
    return RouteResult::answered(styled(out));
  }

  static RouteResult settCommon(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isPost()) return refused();
    JsonProjectReader& reader = server->reader();
    // Reloads the common settings file into the reader, then sends the speed factor it holds,
    // converted by speedRatioByte, to the kernel. The reply is true only if that send went
    // through; the info log runs either way.
    reader.st_common_load();
    RouteResult taken =
        sent(server->kernel(), server->kernel().alloc_SetSpeedFactorParams(speedRatioByte(reader.paramsSpeedFactor()), false),
             "alloc_SetSpeedFactorParams(server->reader().paramsSpeedFactor(), 0) error");
    DATA_LOG(kInfo, "alloc_SetSpeedFactorParams HTTP");
    if (!taken.isOk()) return taken;
    return RouteResult::answered(true);
  }

  static RouteResult settDriver(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isPost()) {
      // Any non-POST method reads the current driver level, for example {"index":2}; the doubled
      // braces are fmt's escape for literal braces.
      return RouteResult::answered(fmt::format("{{\"index\":{}}}", server->driverLevel()));
    }
    // Only the userParam part changes the set; any other part of a POST answers false.
    if (request.part(3) != "userParam") return RouteResult::answered(false);
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    const rapidjson::Value* index = member(doc, "index");
    // No index changes nothing; one that names no set of the drive files is
    // refused, as the drives would get the defaults instead (0: from the payload).
    if (index == nullptr) return RouteResult::answered(true);
    if (!index->IsInt() || !server->reader().hasDriverSet(index->GetInt())) {
      DATA_LOG(kError, "driver set refused: index is no set of the drive files");
      return RouteResult::failed("member \"index\" names no driver parameter set");
    }
    // chooseDriverSet only stores the index. The reload that follows is what recalculates and
    // loads driver data and yields the logged level, so these two calls keep this order.
    server->chooseDriverSet(index->GetInt());
    const int level = server->reloadDriverSet();
    DATA_LOG(kInfo, "driver set {} chosen, level {}", index->GetInt(), level);
    return RouteResult::answered(true);
  }

  // The auxiliary axis's parameter file from the body, then its reload; the
  // result.
  static RouteResult writeAuxJoint(HttpRequest& request, SettingsNeeds* server, const char* path) {
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc, BodyFault::kDocument); !body.isOk()) return body;
    // The parsed body is written as the file. Only a write returning 0 goes on to send the reload,
    // so a failed write sends nothing to the kernel.
    const int ret = JsonUtil::writeJsonFile(path, &doc, true);
    if (ret != 0) {
      DATA_LOG(kError, "write file {} faild ret = {}", path, ret);
      return RouteResult::failed();
    }
    // Sub-command 22 with a zeroed payload; the result of sent is the route's result.
    return sent(server->kernel(), server->kernel().alloc_SetExterAxisCmd(stTramletCmd{kAuxReloadParams, {0}, 0}, 0),
                "alloc_SetExterAxisCmd(cmd) error");
  }

  static RouteResult readAuxJoint(SettingsNeeds* server, const char* path) {
    std::string text;
    // The text readJsonFile fills is sent back as the reply body; a non-zero code gives a failure
    // with no text.
    const int ret = JsonUtil::readJsonFile(path, text);
    if (ret != 0) {
      DATA_LOG(kError, "read file {} faild ret = {}", path, ret);
      return RouteResult::failed();
    }
    return RouteResult::answered(text);
  }

  static RouteResult settPlayback(HttpRequest& request, SettingsNeeds* server) {
    const QString part = request.part(3);
    // GET answers only for auxJoint; other parts return ok without a reply body from here.
    if (request.isGet()) return part == "auxJoint" ? readAuxJoint(server, kPlaybackAuxJoint) : RouteResult::ok();
    if (!request.isPost()) return refused();
    JsonProjectReader& reader = server->reader();
    // Each POST first reloads the playback file, so the values sent below are the ones the pendant
    // just wrote. An unknown part still reloads and answers true.
    reader.st_playback_load();
    if (part == "joint") {
      RouteResult taken = sent(server->kernel(), server->kernel().alloc_SetPTPJointParams(reader.paramsPTPJoint(), 0),
                               "alloc_SetPTPJointParams(server->reader().paramsPTPJoint(), 0) error");
      DATA_LOG(kInfo, "alloc_SetPTPJointParams HTTP");
      if (!taken.isOk()) return taken;
    } else if (part == "coordinate") {
      DATA_LOG(kInfo, "alloc_SetPTPCoordinateParams HTTP");
      if (RouteResult taken = sent(server->kernel(), server->kernel().alloc_SetPTPCoordinateParams(reader.paramsPTPCoordinate(), 0),
                                   "alloc_SetPTPCoordinateParams(server->reader().paramsPTPCoordinate(), 0) error");
          !taken.isOk()) {
        return taken;
      }
    } else if (part == "auxJoint") {
      if (RouteResult result = writeAuxJoint(request, server, kPlaybackAuxJoint); !result.isOk()) return result;
    }
    return RouteResult::answered(true);
  }

  static RouteResult sendInch(HttpRequest& request, SettingsNeeds* server) {
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    // A value that is no number is refused; without both nothing is sent.
    float distanceMM = 0;
    float distanceANG = 0;
    const rapidjson::Value* distance = member(doc, "distance");
    if (distance != nullptr && !asFloat(*distance, distanceMM)) return notANumber("distance");
    const rapidjson::Value* angle = member(doc, "angle");
    if (angle != nullptr && !asFloat(*angle, distanceANG)) return notANumber("angle");
    // Both members are needed. For example, {"distance":5} alone passes the number checks but
    // returns ok with nothing stored or sent.
    if (distance == nullptr || angle == nullptr) return RouteResult::ok();
    // The server's stored struct is changed in place, so its values persist between calls, and the
    // jog mode is read at send time.
    tagINCHParams& inch = server->inchParams();
    inch.isInch = server->jogMode() == kStepJog ? 1 : 0;
    inch.distanceMM = distanceMM;
    inch.distanceANG = distanceANG;
    RouteResult taken =
        sent(server->kernel(), server->kernel().alloc_SetINCHParams(&inch, false), "alloc_SetINCHParams(&m_INCHParams, 0) error");
    // Logged whether or not the kernel took the command.
    DATA_LOG(kInfo, "distanceMM: {},  distanceANG: {}", inch.distanceMM, inch.distanceANG);
    return taken;
  }

  static RouteResult settTeach(HttpRequest& request, SettingsNeeds* server) {
    const QString part = request.part(3);
    JsonProjectReader& reader = server->reader();
    if (request.isGet()) {
      // A GET reloads the teach file even when the part is not auxJoint.
      reader.st_teach_load();
      return part == "auxJoint" ? readAuxJoint(server, kTeachAuxJoint) : RouteResult::ok();
    }
    if (!request.isPost()) return refused();
    // A POST reloads before the automatic-mode check, so a refused POST still refreshes the
    // reader.
    reader.st_teach_load();
    // In automatic control no teach parameters reach the kernel; the refusal names the URI and the
    // mode.
    if (server->controlType() == DataModes::kControlAuto) return refusedByMode(request.uri, RefusingMode::kAutomatic);
    const st_teach& teach = reader.teach;
    if (part == "joint") {
      DATA_LOG(kInfo, "alloc_SetJOGJointParams HTTP");
      tagJOGJointParams params{};
      // The struct is zero-initialised and only the first kAxes entries are copied from the teach
      // file.
      for (int k = 0; k < kAxes; ++k) {
        params.velocity[k] = teach.jointVelocity[k];
        params.acceleration[k] = teach.jointAcceleration[k];
      }
      if (RouteResult taken = sent(server->kernel(), server->kernel().alloc_SetJOGJointParams(&params, 0),
                                   "alloc_SetJOGJointParams(&params, 0) error");
          !taken.isOk()) {
        return taken;
      }
    } else if (part == "coordinate") {
      DATA_LOG(kInfo, "alloc_SetJOGCoordinateParams HTTP");
      tagJOGCoordinateParams params{};
      for (int k = 0; k < kAxes; ++k) {
        params.velocity[k] = teach.coordinateVelocity[k];
        params.acceleration[k] = teach.coordinateAcceleration[k];
      }
      if (RouteResult taken = sent(server->kernel(), server->kernel().alloc_SetJOGCoordinateParams(&params, 0),
                                   "alloc_SetJOGCoordinateParams(&params, 0) error");
          !taken.isOk()) {
        return taken;
      }
    } else if (part == "inch") {
      // The inch distances come from the request body, not from the teach file just reloaded.
      if (RouteResult result = sendInch(request, server); !result.isOk()) return result;
    } else if (part == "auxJoint") {
      if (RouteResult result = writeAuxJoint(request, server, kTeachAuxJoint); !result.isOk()) return result;
    }
    return RouteResult::answered(true);
  }

  static RouteResult settCoord(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isPost()) return refused();
    // Only refreshes the reader's coordinate data; nothing is sent to the kernel.
    server->reader().st_coord_load();
    return RouteResult::answered(true);
  }

  static RouteResult settVersion(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isPost()) return refused();
    int algs[3] = {};
    // Fills three numbers, rendered below as a.b.c.
    kernel_images::version(algs);
    std::uint32_t servoA = 0;
    std::uint32_t servoB = 0;
    std::uint32_t ioBoard = 0;
    // Without robot data, the servo and IO words stay 0 and are passed to version_words as 0.
    if (const AxesGroupRef* record = server->robotData()) {
      servoA = loadWord(record->m_ServoVersion[0]);
      servoB = loadWord(record->m_ServoVersion[1]);
      ioBoard = loadWord(record->m_IoBoardVersion);
    }
    Json::Value out(Json::objectValue);
    out["control"] = kControllerVersionText;
    out["algs"] = fmt::format("{}.{}.{}", algs[0], algs[1], algs[2]);
    out["system"] = server->version().toStdString();
    // Each servo word packs two drives, high half first. For example, servoA = 0x00030002 gives
    // servo1 from 0x0003 and servo2 from 0x0002.
    out["servo1"] = version_words::servoText(static_cast<std::uint16_t>(servoA >> 16));
    out["servo2"] = version_words::servoText(static_cast<std::uint16_t>(servoA & 0xffffu));
    out["servo3"] = version_words::servoText(static_cast<std::uint16_t>(servoB >> 16));
    out["servo4"] = version_words::servoText(static_cast<std::uint16_t>(servoB & 0xffffu));
    out["unio"] = version_words::ioBoardText(ioBoard);
    const std::string text = styled(out);
    DATA_LOG(kInfo, "Version string:{}", text);
    return RouteResult::answered(text);
  }

  static RouteResult settControlMode(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isPost()) return refused();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    const rapidjson::Value* mode = member(doc, "controlMode");
    if (mode == nullptr) return missing(doc, "controlMode");
    // An explicit null fails; any other non-string becomes the empty value, which falls through to
    // a false status.
    if (mode->IsNull()) return RouteResult::failed();
    // Drag mode is left before any switch attempt, even when the request then ends refused or
    // false.
    server->leaveDragMode();
    const std::string value = mode->IsString() ? std::string(mode->GetString(), mode->GetStringLength()) : "";
    // An enable the owner refuses is refused now: the switch stays off and
    // nothing enables later.
    if (value == "enable") {
      // A non-null reason means the safety owner refuses a start from the pendant; the reason goes
      // back as text.
      if (const char* why = server->safety().refusal(StartRoad::kPendantEnable)) {
        return refusedBySafety("enable", why, StatusForm::kText);
      }
    }
    // turnSwitch moves only from the opposite state. Enabling when already enabled, or losing a
    // race to another turn, answers false.
    if (value == "enable" && server->turnSwitch(DataModes::kSwitchDisabled, DataModes::kSwitchEnabled)) {
      return RouteResult::answered(kStatusTrue);
    }
    if (value == "disable" && server->turnSwitch(DataModes::kSwitchEnabled, DataModes::kSwitchDisabled)) {
      return RouteResult::answered(kStatusTrue);
    }
    DATA_LOG(kInfo, "value = {}", value);
    return RouteResult::answered(kStatusFalse);
  }

  static RouteResult settSystemTime(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isPost()) return refused();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    bool hasDate = false;
    bool hasTime = false;
    std::string date;
    std::string time;
    RouteResult text = optionalText(doc, "date", hasDate, date);
    // The second member is read only if the first was acceptable; either failure ends the route
    // with that result.
    if (text.isOk()) text = optionalText(doc, "time", hasTime, time);
    if (!text.isOk()) {
      DATA_LOG(kError, "date or time is not text");
      return text;
    }
    // Neither given: an absent one is named, "time" before "date".
    if (!hasDate && !hasTime) {
      if (member(doc, "time") == nullptr) return missing(doc, "time");
      if (member(doc, "date") == nullptr) return missing(doc, "date");
      return RouteResult::failed();
    }
    // A day of the calendar and a time of day; they reach a shell line.
    if ((hasDate && !isDateText(date)) || (hasTime && !isTimeText(time))) {
      DATA_LOG(kError, "date {} or time {} refused", date, time);
      return RouteResult::failed("\"date\" is no day of the calendar written year first, or \"time\" no time of day");
    }
    // One setting at a time: each measures the shift it made.
    if (clockBusy()) {
      DATA_LOG(kError, "the clock is being set: {} {} refused", date, time);
      return RouteResult::answered(kStatusFalse);
    }
    // The hardware clock takes the system clock only once that is set. The
    // shell tells whether both commands did their work (their exit status is
    // lost once a Lua start has made this process ignore SIGCHLD).
    const std::string line =
        fmt::format("date -s \"{} {}\" >/dev/null && hwclock -w >/dev/null && echo {}", date, time, kClockSet);
    DATA_LOG(kInfo, "system: {}", line);
    // Writing the hardware clock takes up to a second: the commands run on a
    // worker and the loop answers once they have ended.
    struct Outcome {
      std::optional<std::string> said;
      std::time_t shift = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    // Set before the worker starts and cleared only in the reply step, so a request arriving in
    // between answers false.
    clockBusy() = true;
    answerAfterWork(
        request,
        [line, outcome] {
          // The wall clock is read around the commands. Setting it forward by 3600 s gives a shift
          // of about 3600, plus up to a second of hwclock run time, which shiftWorkClock then
          // takes out of the work-time spans.
          const std::time_t before = std::time(nullptr);
          outcome->said = zelor::common::process::CaptureShell(line);
          outcome->shift = std::time(nullptr) - before;
        },
        kClockPoll,
        [server, outcome, date, time] {
          // The shift is applied even when the reply is false, since date -s may have moved the
          // clock before hwclock failed.
          clockBusy() = false;
          if (outcome->shift != 0) server->shiftWorkClock(outcome->shift);
          // True only if the output is exactly the marker plus echo's newline; an empty result
          // counts as not set.
          if (!outcome->said || *outcome->said != std::string(kClockSet) + "\n") {
            DATA_LOG(kError, "the clock was not set to {} {}", date, time);
            return RouteResult::answered(kStatusFalse);
          }
          return RouteResult::answered(kStatusTrue);
        });
    return RouteResult::ok();
  }

  // A clock setting whose commands run (loop thread only).
  static bool& clockBusy() {
    static bool busy = false;
    return busy;
  }

  static RouteResult settWorkTimeRec(HttpRequest& request, SettingsNeeds* server) {
    // One reading of now serves both the reset and the open spans.
    const std::time_t now = std::time(nullptr);
    if (request.isPost()) {
      // POST sets both totals back to zero and starts counting from now.
      server->resetWorkTime(now);
      return RouteResult::answered(kStatusTrue);
    }
    if (!request.isGet()) return refused();
    const SettingsNeeds::WorkTimes times = server->workTimes(now);
    return RouteResult::answered(work_time::recordReply(times.powerOn, times.enabled));
  }

  static RouteResult resetCollision(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(false);
    DATA_LOG(kInfo, "enter resetCollision!");
    // The recorded collision is cleared whatever the stop type.
    server->setRecordCollision(0);
    const st_collisionStop stop = server->reader().collisionStop;
    robotMap& map = robotMap::instance();
    // A non-zero stop type sets the last debugger command to stop and clears the script-status
    // word in the shared robot map.
    if (stop.stopType != 0) {
      server->setLastDebuggerCommand("stop");
      map.storeWord(robot_map::kScriptStatus, 0);
    }
    server->noteCollisionReset();
    // The script status logged is read back from the map after the clear.
    DATA_LOG(kInfo, "resetCollison GetCollisionStopType:{},GetCollisionResumeType:{},m_luaState:{},script_status:{}",
             stop.stopType, stop.resumeType, server->lastDebuggerCommand(), map.loadWord(robot_map::kScriptStatus));
    return RouteResult::answered(true);
  }

  static RouteResult setJointSwitch(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(kStatusFalse);
    bool on = false;
    if (RouteResult result = boolBody(request, "jointBrake", on); !result.isOk()) return result;
    // Without robot data, no bit changes, but the reply is still true.
    if (AxesGroupRef* record = server->robotData()) {
      // Only the control word of joint index 3 is touched.
      std::uint32_t& word = record->m_Joints[3].m_ControlWord;
      if (on) {
        setBits(word, kJointBrakeBits);
      } else {
        clearBits(word, kBrakeBit);
      }
    }
    return RouteResult::answered(kStatusTrue);
  }

  static RouteResult setDynamicBrake(HttpRequest& request, SettingsNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(kStatusFalse);
    bool on = false;
    if (RouteResult result = boolBody(request, "dynamicBrake", on); !result.isOk()) return result;
    if (AxesGroupRef* record = server->robotData()) {
      // Joints 1 to 3 only; joint 0's word is left as it is.
      for (int axis = 1; axis < kAxes; ++axis) {
        std::uint32_t& word = record->m_Joints[axis].m_ControlWord;
        if (on) {
          setBits(word, kDynamicBrakeBit);
        } else {
          clearBits(word, kDynamicBrakeBit);
        }
      }
    }
    return RouteResult::answered(kStatusTrue);
  }
};

void registerSettingsRoutes(FamilyRoutes<SettingsNeeds>& table) {
  // Each entry binds a URI family and a name to a handler; for example, interface/jointBrake
  // reaches setJointSwitch.
  table.add("properties", "axis", &SettingsRoutes::propAxis);
  table.add("properties", "businessType", &SettingsRoutes::propBusinessType);
  table.add("properties", "controllerType", &SettingsRoutes::propControllerType);
  table.add("settings", "common", &SettingsRoutes::settCommon);
  table.add("settings", "driver", &SettingsRoutes::settDriver);
  table.add("settings", "playback", &SettingsRoutes::settPlayback);
  table.add("settings", "teach", &SettingsRoutes::settTeach);
  table.add("settings", "coordinate", &SettingsRoutes::settCoord);
  table.add("settings", "version", &SettingsRoutes::settVersion);
  table.add("settings", "controlMode", &SettingsRoutes::settControlMode);
  table.add("settings", "systemTime", &SettingsRoutes::settSystemTime);
  table.add("settings", "workTimeRec", &SettingsRoutes::settWorkTimeRec);
  table.add("interface", "resetCollision", &SettingsRoutes::resetCollision);
  table.add("interface", "jointBrake", &SettingsRoutes::setJointSwitch);
  table.add("interface", "dynamicBrake", &SettingsRoutes::setDynamicBrake);
}
