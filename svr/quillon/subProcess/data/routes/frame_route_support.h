#pragma once

// Helpers of the calibration, coordinate, kinematics and status-exchange routes.

#include <cstddef>
#include <string>

#include <json/value.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"

namespace frame_routes {

// The first `count` elements of an array of at least `count` numbers, as
// f32; failed for anything else, or for a number a float cannot hold. `what`
// names the array in the failure reason ("member \"x\"", "pose 1").
inline RouteResult leadingFloats(const rapidjson::Value* array, std::size_t count, float* out, const std::string& what) {
  if (array == nullptr) return RouteResult::failed(what + " is missing");
  if (!array->IsArray() || array->Size() < count) {
    return RouteResult::failed(what + " is not an array of at least " + std::to_string(count) + " numbers");
  }
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    if (!route_support::asFloat((*array)[i], out[i])) {
      return RouteResult::failed(what + " holds a value that is not a number");
    }
  }
  return RouteResult::ok();
}

// A JSON integer, or a number with no fraction, within int.
inline bool exactInt(const rapidjson::Value& value, int& out) {
  if (value.IsInt()) {
    out = value.GetInt();
    return true;
  }
  if (!value.IsDouble()) return false;
  const double d = value.GetDouble();
  if (!(d >= -2147483648.0 && d <= 2147483647.0) || d != static_cast<double>(static_cast<int>(d))) return false;
  out = static_cast<int>(d);
  return true;
}

// The value as JSON text for log lines ("null" when missing).
inline std::string jsonText(const rapidjson::Value* value) {
  if (value == nullptr) return "null";
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value->Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Makes table entry `requested` (0..9, not the current one) the current user
// or tool frame: the entry goes into the current record; an enabled entry is
// saved as the selection first, then sent and made current (robot map too).
// Failed when the selection could not be saved (nothing changed then), or
// the kernel did not take the frame: the current frame stays the one before,
// so the same request sends it again.
inline RouteResult chooseCurrentFrame(FrameNeeds* server, int requested, bool user) {
  if (requested < 0 || requested >= kFrameCount || requested == server->currentFrame(user)) return RouteResult::ok();
  JsonProjectReader& reader = server->reader();
  RouteResult result = RouteResult::ok();
  server->editFrames([&](tagCoordParamsFull& userFrame, tagCoordParamsFull& toolFrame) {
    tagCoordParamsFull& frame = user ? userFrame : toolFrame;
    tagCoordParamsFull chosen = frame;
    if (!route_support::copyFrame(user ? reader.userCoord : reader.toolCoord, requested, chosen)) {
      frame = chosen;
      return;
    }
    const int userIndex = user ? requested : server->currentFrame(true);
    const int toolIndex = user ? server->currentFrame(false) : requested;
    if (!reader.st_temp_coord_save(userIndex, toolIndex)) {
      result = RouteResult::failed("settings/quillon/config.json could not be written; frame unchanged");
      return;
    }
    result = user ? route_support::sent(server->kernel(), server->kernel().alloc_SetUserCoordParams(&chosen, false),
                                        "alloc_SetUserCoordParams(&params, 0) error")
                  : route_support::sent(server->kernel(), server->kernel().alloc_SetToolCoordParams(&chosen, false),
                                        "alloc_SetToolCoordParams(&params, 0) error");
    if (!result.isOk()) return;
    frame = chosen;
    server->setCurrentFrame(user, requested);
    // Remote commands and scripts read the current frames here.
    robotMap::instance().storeWord(user ? robot_map::kCurrentUser : robot_map::kCurrentTool, requested);
  });
  return result;
}

}  // namespace frame_routes
