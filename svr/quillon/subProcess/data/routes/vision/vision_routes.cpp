// process/vision/params, verify and calib, and interface/visionCoordinate:
// the camera parameter file, the vision process's fixed verify and
// calibration answers, and the pose relayed from a vision PC.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <json/value.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "lib/common/util/json_util.h"
#include "svr/quillon/subProcess/data/routes/vision/auto_calibration.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/routes/vision/vision_needs.h"
#include "svr/quillon/subProcess/data/routes/vision/delete_additional_char.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"
#include "svr/quillon/subProcess/data/routes/vision/vision_pose_relay.h"

namespace {

using namespace route_support;
using zelor::common::util::JsonUtil;

constexpr int kNoRoute = 0;
constexpr int kCalibResultCount = 9;
constexpr double kOffsetX = 123.456;
constexpr double kOffsetY = 111.222;

// An array whose first `count` elements (at least) are numbers.
bool numbersFirst(const rapidjson::Value& value, rapidjson::SizeType count) {
  if (!value.IsArray() || value.Size() < count) return false;
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    if (!value[i].IsNumber()) return false;
  }
  return true;
}

// Ok when both point lists are usable, else failed with the reason, after
// logging the failing index where one was reached.
RouteResult calibPairs(const rapidjson::Document& doc) {
  const rapidjson::Value* image = member(doc, "imagePoints");
  const rapidjson::Value* robot = member(doc, "robotPoints");
  // Where both are missing, the reply names "robotPoints", as it always has.
  if (robot == nullptr) return missing(doc, "robotPoints");
  if (image == nullptr) return missing(doc, "imagePoints");
  if (!image->IsArray() || !robot->IsArray()) {
    return RouteResult::failed("members \"imagePoints\" and \"robotPoints\" are not both arrays");
  }
  const rapidjson::SizeType n = image->Size();
  if (robot->Size() != n || (n != 9 && n != 16 && n != 25)) {
    return RouteResult::failed("members \"imagePoints\" and \"robotPoints\" hold " + std::to_string(n) + " and " +
                               std::to_string(robot->Size()) + " points, not both 9, 16 or 25");
  }
  for (rapidjson::SizeType i = 0; i < n; ++i) {
    if (!numbersFirst((*image)[i], 3) || !numbersFirst((*robot)[i], 3)) {
      DATA_LOG(kError, "error i={}", i);
      return RouteResult::failed("point " + std::to_string(i) +
                                 " of \"imagePoints\" or \"robotPoints\" is not an array of 3 numbers");
    }
  }
  return RouteResult::ok();
}

// A member rendered as styled JSON and stripped to its bare text.
std::string bareText(const Json::Value& root, const char* name) { return deleteAdditionalChar(styled(root[name])); }

}  // namespace

struct VisionRoutes {
  static RouteResult visionHandler(HttpRequest& request, VisionNeeds* server) {
    const QString element = request.part(3);
    if (element == "params") return visionHandle_params(request, server);
    if (element == "calib") return visionHandle_calib(request, server);
    if (element == "verify") return visionHandle_verify(request, server);
    return RouteResult::failed(kNoRoute, "no route /process/vision/" + element.toStdString() +
                                             ": the sub-paths are params, calib and verify");
  }

  static RouteResult visionHandle_params(HttpRequest& request, VisionNeeds* server) {
    if (request.isGet()) {
      rapidjson::Document* raw = nullptr;
      const int result = JsonUtil::getVisionParams(&raw, false);
      const std::unique_ptr<rapidjson::Document> doc(raw);
      if (result != 0 || doc == nullptr) return RouteResult::failed();
      std::string text;
      JsonUtil::json2str(*doc, text);
      return RouteResult::answered(std::move(text));
    }
    if (!request.isPost()) return RouteResult::failed();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc, BodyFault::kDocument); !body.isOk()) return body;
    // The camera table is an object; anything else would leave a file its
    // readers refuse.
    if (!doc.IsObject()) {
      DATA_LOG(kError, "vision params: not a JSON object");
      return RouteResult::failed();
    }
    const int written = JsonUtil::setVisionParams(&doc, true);
    return written == 0 ? RouteResult::answered(true) : RouteResult::failed();
  }

  static RouteResult visionHandle_verify(HttpRequest& request, VisionNeeds* server) {
    if (!request.isPost()) {
      DATA_LOG(kError, "bad methord post methord only!");
      return RouteResult::failed();
    }
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc, BodyFault::kDocument); !body.isOk()) return body;
    const rapidjson::Value* point = member(doc, "imagePoint");
    if (point == nullptr || !point->IsArray() || point->Size() != 3 || !numbersFirst(*point, 3)) {
      return point != nullptr ? RouteResult::failed("member \"imagePoint\" is not an array of 3 numbers")
                              : missing(doc, "imagePoint");
    }
    // The vision process converts the point; the controller answers fixed values.
    return RouteResult::answered("{\"robotPoint\":[1.0,2.0,3.0]}");
  }

  static RouteResult visionHandle_calib(HttpRequest& request, VisionNeeds* server) {
    if (!request.isPost()) return RouteResult::failed();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc, BodyFault::kDocument); !body.isOk()) return body;
    if (RouteResult pairs = calibPairs(doc); !pairs.isOk()) return pairs;
    // The vision process computes the calibration from the points.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("calibResult");
    writer.StartArray();
    for (int i = 0; i < kCalibResultCount; ++i) writer.Double(0.0);
    writer.EndArray();
    writer.Key("offsetX");
    writer.Double(kOffsetX);
    writer.Key("offsetY");
    writer.Double(kOffsetY);
    writer.EndObject();
    return RouteResult::answered(std::string(buffer.GetString(), buffer.GetSize()));
  }

  static RouteResult getVisionPose(HttpRequest& request, VisionNeeds* server) {
    if (!request.isPost()) return RouteResult::ok();
    rapidjson::Document doc;
    if (RouteResult body = parseBodyObject(request, doc); !body.isOk()) return body;
    const Json::Value root = jsonCppValue(doc);
    const std::string text = "ip:" + bareText(root, "ip") + ",index:" + bareText(root, "index");

    // The answer is awaited off the event loop, which serves other requests
    // meanwhile; the loop looks for it every kAnswerPoll and answers it as
    // the route's result. A closing loop answers what has not come as
    // unanswered.
    if (std::shared_ptr<const VisionPoseRelay::Answer> answer = server->visionPoseRelay().submit(text)) {
      request.finishPoll = kAnswerPoll;
      request.finish = [answer](FinishCall call) -> std::optional<RouteResult> {
        const bool done = answer->done.load(std::memory_order_acquire);
        if (!done && call != FinishCall::kClosing) return std::nullopt;
        return poseReply(done ? answer->reply : VisionPoseRelay::replyFor(""));
      };
      return RouteResult::ok();
    }
    DATA_LOG(kError, "vision request {} not relayed: too many waiting", text);
    return poseReply(VisionPoseRelay::replyFor(""));
  }

 private:
  static constexpr std::chrono::milliseconds kAnswerPoll{5};

  static RouteResult poseReply(const std::string& reply) {
    DATA_LOG(kInfo, "send vision pose: {}", reply);
    return RouteResult::answered(reply);
  }
};

void registerVisionRoutes(FamilyRoutes<VisionNeeds>& table) {
  table.add("process", "vision", &VisionRoutes::visionHandler);
  table.add("interface", "visionCoordinate", &VisionRoutes::getVisionPose);
}
