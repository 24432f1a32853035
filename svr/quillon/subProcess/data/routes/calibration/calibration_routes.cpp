// calibrate/*: homing of the arm and of the auxiliary axis, user and tool
// frames from two taught points, the arm-orientation calibration; and
// process/flyPhoto, the pose template of photos taken in motion.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "svr/quillon/calibration/scara_calibration.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/calibration/calibration_needs.h"
#include "svr/quillon/subProcess/data/routes/frame_route_support.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"
#include "svr/quillon/subProcess/data/routes/mode_refusal.h"

namespace {

using namespace route_support;
using namespace frame_routes;

// Bits 0 to 4 set, one for each of the five homed axes.
constexpr std::uint8_t kAllAxes = 31;
constexpr int kHomedAxes = 5;
constexpr std::uint32_t kAuxHome = 5;
// The time between the drag-teaching release and the home command.
constexpr auto kDragReleaseWait = std::chrono::seconds(1);
// Four floats, x, y, z, r, written from the pose's x onward.
constexpr std::size_t kPoseValues = 4;
constexpr int kTemplateJoints = 4;

std::string poseText(const stScaraPose& p) { return fmt::format("[{}, {}, {}, {}]", p.x, p.y, p.z, p.r); }

}  // namespace

struct CalibrationRoutes {
  // True only outside automatic control with the switch enabled; the deferred home checks this
  // again after the wait.
  static bool mayHome(CalibrationNeeds* server) {
    return server->controlType() != DataModes::kControlAuto &&
           server->switchState() == DataModes::kSwitchEnabled;
  }

  // Ok when the mode allows homing, else its refusal.
  static RouteResult homingMode(const HttpRequest& request, CalibrationNeeds* server) {
    // Automatic is checked first, so automatic with the switch off is refused as automatic.
    if (server->controlType() == DataModes::kControlAuto) return refusedByMode(request.uri, RefusingMode::kAutomatic);
    if (server->switchState() != DataModes::kSwitchEnabled) {
      return refusedByMode(request.uri, RefusingMode::kSwitchNotEnabled);
    }
    return RouteResult::ok();
  }

  // Homing of the axes in `mask`, after leaving drag teaching. Refused in an
  // alarm: the kernel would take the joints as homed without moving them.
  // Leaving drag teaching takes a second before the home command; that
  // second passes on a timer of the loop, and the command goes only if no
  // stop, disable or alarm came meanwhile and the pendant still waits.
  static RouteResult home(HttpRequest& request, CalibrationNeeds* server, const char* route, std::uint8_t mask) {
    if (RouteResult mode = homingMode(request, server); !mode.isOk()) return mode;
    // Answered false, which is a reply rather than a mode refusal.
    if (server->inAlarm()) {
      DATA_LOG(kError, "[{}], homing refused: the robot is in alarm", route);
      return RouteResult::answered(false);
    }
    // Outside drag teaching, the command goes out now and the reply is true once the kernel has
    // answered.
    if (server->dragMode() != DataModes::kDragOn) {
      if (RouteResult homed = sendHome(server, route, mask); !homed.isOk()) return homed;
      return RouteResult::answered(true);
    }
    // Homing waits for drag teaching to end: a release not taken ends it.
    if (RouteResult released = sent(server->kernel(), server->kernel().alloc_SetDragTeachEnabled(1),
                                    "alloc_SetDragTeachEnabled(kAlgsDragDisable) error");
        !released.isOk()) {
      return released;
    }
    // Snapshot of the stop counter; any stop sent during the wait changes it, and the finish call
    // compares the two.
    const std::uint64_t stops = server->stopsSent();
    // The reply waits this long, and finish then decides it.
    request.replyDelay = kDragReleaseWait;
    // Captures only values and the server pointer; route points at a string literal, so it
    // outlives the wait.
    request.finish = [server, route, mask, stops](FinishCall call) -> std::optional<RouteResult> {
      // Drag teaching is taken as ended whatever happens next, because the release was already
      // sent; the robot map gets the same state.
      server->setDragMode(DataModes::kDragOff);
      robotMap::instance().storeWord(robot_map::kDragMode, DataModes::kDragOff);
      const char* why = nullptr;
      // The first matching reason is the one logged, in this order: client gone, closing, stop,
      // mode, alarm.
      if (call == FinishCall::kClientGone) {
        why = "the pendant closed its connection";
      } else if (call == FinishCall::kClosing) {
        why = "the data server is closing";
      } else if (server->stopsSent() != stops) {
        why = "a stop came";
      } else if (!mayHome(server)) {
        why = "the robot is no longer enabled in manual";
      } else if (server->inAlarm()) {
        why = "the robot is in alarm";
      }
      if (why != nullptr) {
        DATA_LOG(kError, "[{}], homing cancelled after leaving drag teaching: {}", route, why);
        return RouteResult::answered(false);
      }
      if (RouteResult homed = sendHome(server, route, mask); !homed.isOk()) return homed;
      return RouteResult::answered(true);
    };
    // The answer is left to finish after replyDelay.
    return RouteResult::ok();
  }

  // The mask goes to the kernel by address; the result fails when the kernel gives no reply.
  static RouteResult sendHome(CalibrationNeeds* server, const char* route, std::uint8_t mask) {
    DATA_LOG(kInfo, " ##### [{}], axis_index: {} ##### ", route, mask);
    return sent(server->kernel(), server->kernel().alloc_SetHOMECmd(&mask, 0), "alloc_SetHOMECmd(&axis_index, 0) error");
  }

  static RouteResult caliHome(HttpRequest& request, CalibrationNeeds* server) {
    // A body must parse even though it is not read, so an empty or non-JSON POST fails.
    if (!request.isPost()) return RouteResult::answered(kRefusedReply);
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    return home(request, server, "caliHome", kAllAxes);
  }

  static RouteResult caliHomeSingle(HttpRequest& request, CalibrationNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(kRefusedReply);
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    std::uint8_t mask = kAllAxes;
    // Without "axis", all five axes home. axis 3 gives the mask 1 << 2 = 4. 0, 6, or a non-integer
    // is answered false.
    if (const rapidjson::Value* axis = member(doc, "axis")) {
      int a = 0;
      if (!exactInt(*axis, a) || a < 1 || a > kHomedAxes) return RouteResult::answered(false);
      mask = static_cast<std::uint8_t>(1u << (a - 1));
    }
    return home(request, server, "caliHomeSingle", mask);
  }

  static RouteResult caliExterHome(HttpRequest& request, CalibrationNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(kRefusedReply);
    // Same mode and alarm checks as arm homing, but drag teaching is not handled here.
    if (RouteResult mode = homingMode(request, server); !mode.isOk()) return mode;
    if (server->inAlarm()) return RouteResult::answered(false);
    if (RouteResult homed = sent(server->kernel(), server->kernel().alloc_SetExterAxisCmd(stTramletCmd{kAuxHome, {0}, 0}, 0),
                                 "alloc_SetExterAxisCmd(cmd) error");
        !homed.isOk()) {
      return homed;
    }
    return RouteResult::answered(true);
  }

  // calibrate/coordinate/<user|tool>: [[x, y, z, r], [x, y, z, r]]. A failed
  // calibration answers its untouched frame of zeros.
  static RouteResult caliCoord(HttpRequest& request, CalibrationNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(kRefusedReply);
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    stScaraPose p1{};
    stScaraPose p2{};
    // A body with fewer than two elements fails; elements after the second are ignored.
    if (!doc.IsArray() || doc.Size() < 2) return RouteResult::failed("the request body is not an array of two poses");
    if (RouteResult r = leadingFloats(&doc[0], kPoseValues, &p1.x, "pose 1"); !r.isOk()) return r;
    if (RouteResult r = leadingFloats(&doc[1], kPoseValues, &p2.x, "pose 2"); !r.isOk()) return r;
    // For "/calibrate/coordinate/user", part(3) is "user".
    const QString kind = request.part(3);
    stScaraPose frame{0.0f, 0.0f, 0.0f, 0.0f};
    int result = 0;
    if (kind == "user") {
      result = CalcU(&p1, &p2, &frame);
      DATA_LOG(kInfo, "Calibrate user coord result:{}", result);
      DATA_LOG(kInfo, "Calibrate user pos1:{}, pos2:{}", poseText(p1), poseText(p2));
    } else if (kind == "tool") {
      result = CalcT(&p1, &p2, &frame);
      DATA_LOG(kInfo, "Calibrate tool coord result:{}", result);
      DATA_LOG(kInfo, "Calibrate tool pos1:{}, pos2:{}", poseText(p1), poseText(p2));
    } else {
      // Any other kind returns without calculating or replying.
      return RouteResult::ok();
    }
    Json::Value reply;
    // A calculation result of 0 means success; the frame is sent either way.
    reply["result"] = result == 0;
    Json::Value& coordinate = reply["coordinate"];
    for (float v : {frame.x, frame.y, frame.z, frame.r}) coordinate.append(v);
    return RouteResult::answered(styled(reply));
  }

  static RouteResult caliLeftRightHand(HttpRequest& request, CalibrationNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(kRefusedReply);
    // Only automatic control refuses; unlike homing, the switch state is not checked.
    if (server->controlType() == DataModes::kControlAuto) return refusedByMode(request.uri, RefusingMode::kAutomatic);
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    const rapidjson::Value* left = member(doc, "left");
    const rapidjson::Value* right = member(doc, "right");
    float l = 0;
    float r = 0;
    // Where both fail, the reply names "right", as it always has.
    if (right == nullptr) return missing(doc, "right");
    if (left == nullptr) return missing(doc, "left");
    // Conversion is checked in the same order, right before left.
    if (!asFloat(*right, r)) return notANumber("right");
    if (!asFloat(*left, l)) return notANumber("left");
    DATA_LOG(kInfo, "left: {}, right: {} ", l, r);
    if (RouteResult reset = sent(server->kernel(), server->kernel().alloc_ResetPose(1, l, r),
                                 "alloc_ResetPose(1, left.asFloat(), right.asFloat()) error");
        !reset.isOk()) {
      return reset;
    }
    return RouteResult::answered(true);
  }

  // A number member as f32: a missing one reads 0; failed for another type
  // or a number a float cannot hold.
  static RouteResult optionalFloat(const rapidjson::Value& doc, const char* name, float& out) {
    const rapidjson::Value* v = member(doc, name);
    // A missing member leaves out untouched, so the caller's zeroed value stays.
    if (v == nullptr || asFloat(*v, out)) return RouteResult::ok();
    return notANumber(name);
  }

  static RouteResult SetLatchPos(HttpRequest& request, CalibrationNeeds* server) {
    // Only POST to process/flyPhoto/latchPos does anything; other requests return ok untouched.
    if (!request.isPost() || request.part(3) != "latchPos") return RouteResult::ok();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    // Zeroed, so members that are left out reach the kernel as 0.
    st_PoseTemplate_t pose{};
    if (!doc.IsObject()) return RouteResult::failed();
    if (RouteResult r = optionalFloat(doc, "x", pose.x); !r.isOk()) return r;
    if (RouteResult r = optionalFloat(doc, "y", pose.y); !r.isOk()) return r;
    if (RouteResult r = optionalFloat(doc, "r", pose.r); !r.isOk()) return r;
    const rapidjson::Value* joints = member(doc, "jointAngle");
    if (joints == nullptr || !joints->IsArray()) {
      DATA_LOG(kError, "get pos template:jointAngle error");
      return joints != nullptr ? RouteResult::failed("member \"jointAngle\" is not an array of numbers")
                               : missing(doc, "jointAngle");
    }
    // At most four joints are read: [1, 2] leaves joints 3 and 4 at 0, and a fifth value is
    // ignored.
    for (rapidjson::SizeType i = 0; i < joints->Size() && i < kTemplateJoints; ++i) {
      if (!asFloat((*joints)[i], pose.joint[i])) {
        DATA_LOG(kError, "get pos template:jointAngle error");
        return notANumber("jointAngle");
      }
      DATA_LOG(kInfo, "[{}], pos template:jointAngle[{}]: {} ", "SetLatchPos", i, pose.joint[i]);
    }
    DATA_LOG(kInfo, "[{}], pos template:[x,y,z,r]:[{},{},{},{}] ", "SetLatchPos", pose.x, pose.y, pose.z, pose.r);
    if (RouteResult latched = sent(server->kernel(), server->kernel().alloc_SetLatchTemplate(&pose, false),
                                   "alloc_SetLatchTemplate(&pose, 0) error");
        !latched.isOk()) {
      return latched;
    }
    // status is sent as the text "true", not as a JSON boolean.
    return RouteResult::answered("{\"status\":\"true\"}");
  }
};

// Six routes: five under calibrate, and flyPhoto under process.
void registerCalibrationRoutes(FamilyRoutes<CalibrationNeeds>& table) {
  table.add("calibrate", "home", &CalibrationRoutes::caliHome);
  table.add("calibrate", "homeSingleAxis", &CalibrationRoutes::caliHomeSingle);
  table.add("calibrate", "homeAuxJoint", &CalibrationRoutes::caliExterHome);
  table.add("calibrate", "coordinate", &CalibrationRoutes::caliCoord);
  table.add("calibrate", "leftRightHand", &CalibrationRoutes::caliLeftRightHand);
  table.add("process", "flyPhoto", &CalibrationRoutes::SetLatchPos);
}
