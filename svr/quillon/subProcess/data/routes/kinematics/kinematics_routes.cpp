// interface/InverseCal and interface/ForwardCal: the motion kernel's inverse
// and forward kinematics of one point with any user and tool frames.
#include <cstring>
#include <string>

#include "lib/common/protocol/command_records.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/routes/kinematics/kinematics_needs.h"
#include "svr/quillon/subProcess/data/routes/frame_route_support.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"
#include "svr/quillon/subProcess/data/routes/mode_refusal.h"

namespace {

using namespace route_support;
using namespace frame_routes;

// Cartesian values x, y, z, r. This is also how many jointNear values are read, and how many pose
// values the reply takes before its two zero pads.
constexpr std::size_t kPoseValues = 4;
// ForwardCal requires exactly this many joint values.
constexpr rapidjson::SizeType kJointCount = 6;
// Lines of the two routes: tool, user, user's result.
struct FrameLines {
  const char* tool;
  const char* user;
  const char* userOk;
};
constexpr FrameLines kInverseLines{" #### interInverseCal:tool index : {}, string: {}",
                                   " #### interInverseCal:user index : {}, string:{}",
                                   "interInverseCal:user index : {}, isok: {}"};
constexpr FrameLines kForwardLines{" #### interForwardCal:tool index : {}, string: {}",
                                   " #### interForwardCal:user index : {}, string:{}",
                                   "interForwardCal:user index : {}, isok: {}"};

// A frame that could not be copied reaches the kernel as all zeros.
void setFrame(float* out, const tagCoordParamsFull& frame, bool enabled) {
  out[0] = enabled ? frame.x : 0.0f;
  out[1] = enabled ? frame.y : 0.0f;
  out[2] = enabled ? frame.z : 0.0f;
  out[3] = enabled ? frame.r : 0.0f;
}

}  // namespace

struct KinematicsRoutes {
  // A frame index member: missing reads 0; failed for a non-number.
  static RouteResult frameIndex(const rapidjson::Document& doc, const char* name, int& index) {
    index = 0;
    const rapidjson::Value* v = member(doc, name);
    return v == nullptr || asInt(*v, index) ? RouteResult::ok() : notANumber(name);
  }

  // The tool and user frames of the request into the record; an index 0..9
  // also becomes the current record's frame. Failed for a malformed index.
  static RouteResult fillFrames(KinematicsNeeds* server, const rapidjson::Document& doc, KinematicsPose& pose,
                                const FrameLines& lines) {
    int tool = 0;
    int user = 0;
    if (RouteResult r = frameIndex(doc, "tool", tool); !r.isOk()) return r;
    if (RouteResult r = frameIndex(doc, "user", user); !r.isOk()) return r;
    JsonProjectReader& reader = server->reader();
    server->editFrames([&](tagCoordParamsFull& userFrame, tagCoordParamsFull& toolFrame) {
      DATA_LOG(kInfo, lines.tool, tool, jsonText(member(doc, "tool")));
      const bool toolOk = copyFrame(reader.toolCoord, tool, toolFrame);
      setFrame(pose.tool, toolFrame, toolOk);
      DATA_LOG(kInfo, lines.user, user, jsonText(member(doc, "user")));
      const bool userOk = copyFrame(reader.userCoord, user, userFrame);
      setFrame(pose.user, userFrame, userOk);
      DATA_LOG(kInfo, lines.userOk, user, userOk);
    });
    return RouteResult::ok();
  }

  // Sends the record; answered {"status":false} without a whole record back.
  static RouteResult exchange(KinematicsNeeds* server, Packet* reply, KinematicsPose& pose, const char* error) {
    if (reply == nullptr) {
      DATA_LOG(kError, "{}", error);
      return RouteResult::answered(false).withLog(error);
    }
    const bool whole = reply->paramBytes() == static_cast<int>(sizeof pose);
    if (whole) std::memcpy(&pose, reply->params, sizeof pose);
    server->kernel().freePluginPacket(reply);
    return whole ? RouteResult::ok() : RouteResult::answered(false);
  }

  // Example: position {1,2,3,4} with result 0 becomes {"joint":[1,2,3,4,0,0],"errID":0}.
  static RouteResult replyPose(const char* name, const KinematicsPose& pose) {
    Json::Value reply;
    Json::Value& values = reply[name];
    for (std::size_t i = 0; i < kPoseValues; ++i) values.append(pose.position[i]);
    values.append(0);
    values.append(0);
    reply["errID"] = pose.result;
    return RouteResult::answered(styled(reply));
  }

  // A non-POST request answers false. A remote pause refuses the request before the body is read.
  static RouteResult interInverseCal(HttpRequest& request, KinematicsNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(false);
    if (server->remotePause()) return refusedByMode(request.uri, RefusingMode::kScriptPaused);
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    KinematicsPose pose{};
    // Only the sign of jointNear[0] is used: above 0 selects hand type 1, and anything else
    // selects 0. The other three values must still parse as floats.
    if (memberTrue(doc, "useJointNear")) {
      float near[kPoseValues];
      if (RouteResult r = leadingFloats(member(doc, "jointNear"), kPoseValues, near, "member \"jointNear\"");
          !r.isOk()) {
        return r;
      }
      pose.handType = near[0] > 0.0f ? 1 : 0;
    }
    const rapidjson::Value* coordinate = member(doc, "coordinate");
    if (coordinate == nullptr) return missing(doc, "coordinate");
    if (RouteResult r = leadingFloats(coordinate, kPoseValues, pose.position, "member \"coordinate\""); !r.isOk()) {
      return r;
    }
    if (RouteResult r = fillFrames(server, doc, pose, kInverseLines); !r.isOk()) return r;
    if (RouteResult r = exchange(server, server->kernel().alloc_GetPointInverseCal(&pose), pose,
                                 "alloc_GetPointInverseCal(&pose) error");
        !r.isOk()) {
      return r;
    }
    return replyPose("joint", pose);
  }

  // Non-POST answers false. The joints must form an array of exactly kJointCount numbers before
  // the frames are filled.
  static RouteResult interForwardCal(HttpRequest& request, KinematicsNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(false);
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    KinematicsPose pose{};
    const rapidjson::Value* joints = member(doc, "joint");
    if (joints == nullptr) return missing(doc, "joint");
    if (!joints->IsArray() || joints->Size() != kJointCount) {
      return RouteResult::failed("member \"joint\" is not an array of " + std::to_string(kJointCount) + " numbers");
    }
    float all[kJointCount];
    if (RouteResult r = leadingFloats(joints, kJointCount, all, "member \"joint\""); !r.isOk()) return r;
    std::memcpy(pose.position, all, sizeof pose.position);
    if (RouteResult r = fillFrames(server, doc, pose, kForwardLines); !r.isOk()) return r;
    if (RouteResult r = exchange(server, server->kernel().alloc_GetPointForwardCal(&pose), pose,
                                 "alloc_GetPointForwardCal(&pose) error");
        !r.isOk()) {
      return r;
    }
    return replyPose("coordinate", pose);
  }
};

// Binds the two kinematics routes under "interface".
void registerKinematicsRoutes(FamilyRoutes<KinematicsNeeds>& table) {
  table.add("interface", "InverseCal", &KinematicsRoutes::interInverseCal);
  table.add("interface", "ForwardCal", &KinematicsRoutes::interForwardCal);
}
