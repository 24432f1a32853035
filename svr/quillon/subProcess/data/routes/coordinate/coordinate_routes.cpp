// interface/coordinate, toolCoordinate and userCoordinate: the jogging
// coordinate system and the current frames.
#include <atomic>
#include <cstdint>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/coordinate/coordinate_needs.h"
#include "svr/quillon/subProcess/data/routes/frame_route_support.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;

// The coordinate mode numbers this route can store. 2 is never set here, so the route offers only
// joint, tool and cartesian.
constexpr int kCoordinateJoint = 1;
constexpr int kCoordinateTool = 3;
constexpr int kCoordinateCartesian = 4;
constexpr const char* kValueTrue = "{\"value\":true}";

}  // namespace

struct CoordinateRoutes {
  // Only POST is accepted, and a body that does not parse fails. Under automatic control the
  // parsed body is ignored and the answer is still {"value":true}. A missing or unknown "mode"
  // leaves the mode as it was, but the route still logs and answers true. For example,
  // {"mode":"tool"} under manual control stores 3.
  static RouteResult setCoordinate(HttpRequest& request, CoordinateNeeds* server) {
    if (!request.isPost()) return postOnly();
    rapidjson::Document doc;
    // The body is parsed before the control check, so a malformed body fails even under automatic
    // control.
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    if (server->controlType() != DataModes::kControlAuto) {
      if (memberIs(doc, "mode", "joint")) {
        server->setCoordinateMode(kCoordinateJoint);
      } else if (memberIs(doc, "mode", "tool")) {
        server->setCoordinateMode(kCoordinateTool);
      } else if (memberIs(doc, "mode", "cartesian")) {
        server->setCoordinateMode(kCoordinateCartesian);
      }
      DATA_LOG(kInfo, "change coordinateMode to {}", server->coordinateMode());
    }
    return RouteResult::answered(kValueTrue);
  }

  // Failed when the selection could not be saved or the kernel did not
  // take the frame.
  static RouteResult chooseFrame(CoordinateNeeds* server, const rapidjson::Value& doc, const char* name, bool user) {
    const rapidjson::Value* value = member(doc, name);
    int requested = 0;
    // A missing member, or one that frame_routes::exactInt does not take as an int, means there is
    // nothing to choose. It returns ok, so setFrame still answers true.
    if (value == nullptr || !frame_routes::exactInt(*value, requested)) return RouteResult::ok();
    return frame_routes::chooseCurrentFrame(server, requested, user);
  }

  // Unlike setCoordinate, this parses the body only outside automatic control. Under automatic
  // control any POST body answers true. A failed choice is logged and its result is passed on
  // unchanged.
  static RouteResult setFrame(HttpRequest& request, CoordinateNeeds* server, const char* name, bool user) {
    if (!request.isPost()) return postOnly();
    if (server->controlType() != DataModes::kControlAuto) {
      rapidjson::Document doc;
      if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
      if (RouteResult r = chooseFrame(server, doc, name, user); !r.isOk()) {
        DATA_LOG(kError, "the {} selection was not saved: frame unchanged", name);
        return r;
      }
    }
    return RouteResult::answered(kValueTrue);
  }

  static RouteResult setToolCoordinate(HttpRequest& request, CoordinateNeeds* server) {
    return setFrame(request, server, "toolCoordinate", false);
  }

  static RouteResult setUserCoordinate(HttpRequest& request, CoordinateNeeds* server) {
    return setFrame(request, server, "userCoordinate", true);
  }
};

// All three routes sit under "interface".
void registerCoordinateRoutes(FamilyRoutes<CoordinateNeeds>& table) {
  table.add("interface", "coordinate", &CoordinateRoutes::setCoordinate);
  table.add("interface", "toolCoordinate", &CoordinateRoutes::setToolCoordinate);
  table.add("interface", "userCoordinate", &CoordinateRoutes::setUserCoordinate);
}
