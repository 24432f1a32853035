// interface/coordinate, toolCoordinate and userCoordinate: the jogging
// coordinate system and the current frames; and setUserToolCoord, which sends
// the frames of a saved selection again.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/reply_reason.h"
#include "svr/quillon/subProcess/data/routes/frame_route_support.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"

namespace {

using namespace route_support;

constexpr int kCoordinateJoint = 1;
constexpr int kCoordinateTool = 3;
constexpr int kCoordinateCartesian = 4;
constexpr const char* kValueTrue = "{\"value\":true}";

}  // namespace

struct CoordinateRoutes {
  // The reply is written through DataSubProcess::Reply before kOk is returned. When the body does
  // not parse, kFailed is returned and no reply is written here.
  static int setCoordinate(HttpRequest& request, DataSubProcess* server) {
    if (!request.isPost()) return postOnly(server);
    rapidjson::Document doc;
    if (!parseRequestBody(request, doc)) return kFailed;
    if (server->controlType() != DataSubProcess::kControlAuto) {
      if (memberIs(doc, "mode", "joint")) {
        server->setCoordinateMode(kCoordinateJoint);
      } else if (memberIs(doc, "mode", "tool")) {
        server->setCoordinateMode(kCoordinateTool);
      } else if (memberIs(doc, "mode", "cartesian")) {
        server->setCoordinateMode(kCoordinateCartesian);
      }
      DATA_LOG(kInfo, "change coordinateMode to {}", server->coordinateMode());
    }
    DataSubProcess::Reply(server, kValueTrue);
    return kOk;
  }

  // False when the selection could not be saved.
  static bool chooseFrame(DataSubProcess* server, const rapidjson::Value& doc, const char* name, bool user) {
    const rapidjson::Value* value = member(doc, name);
    int requested = 0;
    // Nothing to choose counts as success. This covers a missing member or one that
    // frame_routes::exactInt rejects.
    if (value == nullptr || !frame_routes::exactInt(*value, requested)) return true;
    return frame_routes::chooseCurrentFrame(server, requested, user);
  }

  // The body is read only outside automatic control. Under automatic control every POST is
  // answered {"value":true}.
  static int setFrame(HttpRequest& request, DataSubProcess* server, const char* name, bool user) {
    if (!request.isPost()) return postOnly(server);
    if (server->controlType() != DataSubProcess::kControlAuto) {
      rapidjson::Document doc;
      if (!parseRequestBody(request, doc)) return kFailed;
      if (!chooseFrame(server, doc, name, user)) {
        DATA_LOG(kError, "the {} selection was not saved: frame unchanged", name);
        // The reason is noted before kFailed is returned, so the failure can be explained to the
        // caller.
        noteFailureReason("settings/quillon/config.json could not be written; frame unchanged");
        return kFailed;
      }
    }
    DataSubProcess::Reply(server, kValueTrue);
    return kOk;
  }

  static int setToolCoordinate(HttpRequest& request, DataSubProcess* server) {
    return setFrame(request, server, "toolCoordinate", false);
  }

  static int setUserCoordinate(HttpRequest& request, DataSubProcess* server) {
    return setFrame(request, server, "userCoordinate", true);
  }
};

// The user frame is sent first, then the tool frame, with frameMutex_ held throughout. An index
// outside 0 to kFrameCount-1 copies nothing, so that frame keeps its previous values. The index is
// written either way.
void DataSubProcess::setUserToolCoord(const st_temp& selection) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (selection.user >= 0 && selection.user < kFrameCount) copyFrame(jsonReader.userCoord, selection.user, userFrame_);
  userFrame_.index = static_cast<std::uint32_t>(selection.user);
  ZLOG_TRACE("USER COORD[%d]: %1.3f %1.3f %1.3f %1.3f \n", selection.user, userFrame_.x, userFrame_.y, userFrame_.z,
             userFrame_.r);
  // The result of done is not used. A kernel that refuses the user frame does not stop the tool
  // frame being sent.
  done(*this, alloc_SetUserCoordParams(&userFrame_, false), "alloc_SetUserCoordParams(&params, 0) error");

  if (selection.tool >= 0 && selection.tool < kFrameCount) copyFrame(jsonReader.toolCoord, selection.tool, toolFrame_);
  toolFrame_.index = static_cast<std::uint32_t>(selection.tool);
  ZLOG_TRACE("TOOL COORD[%d]: %1.3f %1.3f %1.3f %1.3f \n", selection.tool, toolFrame_.x, toolFrame_.y, toolFrame_.z,
             toolFrame_.r);
  // The tool frame is sent with the same pattern, again without checking the result.
  done(*this, alloc_SetToolCoordParams(&toolFrame_, false), "alloc_SetToolCoordParams(&params, 0) error");
}

// This registers the same three interface routes in the RouteTable form.
void registerCoordinateRoutes(RouteTable& table) {
  table.add("interface", "coordinate", &CoordinateRoutes::setCoordinate);
  table.add("interface", "toolCoordinate", &CoordinateRoutes::setToolCoordinate);
  table.add("interface", "userCoordinate", &CoordinateRoutes::setUserCoordinate);
}
