/*
 * Builds the data server's route table. A few handlers defined here answer the connection,
 * debugger no-op, interface and property requests. Fifteen route families then add their rows
 * through addFamily, which wraps each family handler so it is called with the DataSubProcess. Rows
 * are added in the order fillRoutes lists them.
 */
#include <ctime>
#include <vector>

#include <rapidjson/document.h>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {
constexpr int kOccupiedSeconds = 5;

// Adds a family's routes to the table, each handler given the sub-process
// as that family's needs.
template <class Needs>
void addFamily(RouteTable& table, void (*fill)(FamilyRoutes<Needs>&)) {
  FamilyRoutes<Needs> family;
  fill(family);
  // The wrapper passes the server pointer straight to the family handler, whose parameter type is
  // that family's needs; each lambda holds its own copy of the handler.
  const auto adapt = [](typename FamilyRoutes<Needs>::Handler handler) {
    return [handler](HttpRequest& request, DataSubProcess* server) { return handler(request, server); };
  };
  for (const auto& row : family.rows()) table.add(row.type, row.method, adapt(row.handler));
  for (const auto& group : family.subRoutes()) {
    std::vector<SubRoute> rows;
    for (const auto& row : group.rows) rows.push_back({row.path, row.command, adapt(row.handler)});
    // Each sub-route group is registered with its rows and with the group's handler for a request
    // that no row takes.
    table.addSubRoutes(group.type, group.method, rows, adapt(group.unmatched));
  }
}
}  // namespace

// The handlers of this file: the dependency-free routes every pendant uses
// from the start. Later route families add their rows in fillRoutes.
struct DataRoutes {
  static RouteResult connectState(HttpRequest&, DataSubProcess* server) {
    // If the seat has been held within the last five seconds, the reply is occupied and the seat
    // is left as it is; otherwise this pendant takes the seat.
    if (server->pendantSeatTaken(std::time(nullptr), kOccupiedSeconds)) {
      return RouteResult::answered("{\"value\":\"occupied\"}");
    }
    server->takePendantSeat();
    // When the switch state is known, two packets are allocated and freed at once. A failed
    // allocation is only logged, and the reply is still connected.
    if (server->switchState() != DataSubProcess::kSwitchUnknown) {
      if (Packet* p = server->alloc_GetHHTTrigOutputEnabled()) {
        server->freePluginPacket(p);
      } else {
        DATA_LOG(kError, "connectState alloc_GetHHTTrigOutputEnabled ERROR");
      }
      if (Packet* p = server->alloc_GetDragTeachEnabled()) {
        server->freePluginPacket(p);
      } else {
        DATA_LOG(kError, "ClearError alloc_GetDragTeachEnabled ERROR");
      }
    }
    return RouteResult::answered("{\"value\":\"connected\"}");
  }

  // Property replies as the styled writer renders them.
  static RouteResult propAxis(HttpRequest& request, DataSubProcess*) {
    // Only GET gets the property; any other method is answered false.
    if (!request.isGet()) return RouteResult::answered(false);
    return RouteResult::answered("{\n   \"axis\" : 4\n}\n");
  }

  static RouteResult propBusinessType(HttpRequest& request, DataSubProcess*) {
    if (!request.isGet()) return RouteResult::answered(false);
    return RouteResult::answered("{\n   \"type\" : \"industry\"\n}\n");
  }

  // luaNothing and prjFileUpdate do nothing and always answer true.
  static RouteResult luaNothing(HttpRequest&, DataSubProcess*) { return RouteResult::answered(true); }

  static RouteResult prjFileUpdate(HttpRequest&, DataSubProcess*) { return RouteResult::answered(true); }

  static RouteResult setHardware(HttpRequest& request, DataSubProcess* server) {
    if (!request.isPost()) return route_support::postOnly();
    rapidjson::Document doc;
    // A body that fails to parse is answered with that failure, and the hardware setting is left
    // unchanged.
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    bool on = false;
    // enable is on only when the body is an object whose enable member is the boolean true. A
    // missing or non-boolean member, or a body that is not an object, switches the hardware off.
    if (doc.IsObject()) {
      auto it = doc.FindMember("enable");
      on = it != doc.MemberEnd() && it->value.IsBool() && it->value.GetBool();
    }
    server->setHardware(on);
    return RouteResult::answered("{\"value\":true}");
  }
};

void DataSubProcess::fillRoutes() {
  RouteTable& t = apis_;
  t.add("connection", "state", &DataRoutes::connectState);
  for (const char* m : {"stepOver", "setb", "delb", "delallb"}) t.add("debugger", m, &DataRoutes::luaNothing);
  t.add("interface", "updateFile", &DataRoutes::prjFileUpdate);
  t.add("interface", "hardware", &DataRoutes::setHardware);
  t.add("properties", "axis", &DataRoutes::propAxis);
  t.add("properties", "businessType", &DataRoutes::propBusinessType);
  addFamily(t, &registerExchangeRoutes);
  addFamily(t, &registerMotionRoutes);
  addFamily(t, &registerScriptRoutes);
  addFamily(t, &registerJogRoutes);
  addFamily(t, &registerPanelRoutes);
  addFamily(t, &registerSettingsRoutes);
  addFamily(t, &registerFunctionSettingsRoutes);
  addFamily(t, &registerProjectFileRoutes);
  addFamily(t, &registerIoRoutes);
  addFamily(t, &registerCalibrationRoutes);
  addFamily(t, &registerCoordinateRoutes);
  addFamily(t, &registerKinematicsRoutes);
  addFamily(t, &registerVisionRoutes);
  addFamily(t, &registerLoadIdentRoutes);
  addFamily(t, &registerSystemRoutes);
}
