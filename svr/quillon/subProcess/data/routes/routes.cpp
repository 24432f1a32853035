// fillRoutes: every route family's rows in the route table, each handler
// given the sub-process as that family's needs.
#include <vector>

#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/http/route_table.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

// Adds a family's routes to the table, each handler given the sub-process
// as that family's needs.
template <class Needs>
void addFamily(RouteTable& table, void (*fill)(FamilyRoutes<Needs>&)) {
  FamilyRoutes<Needs> family;
  fill(family);
  const auto adapt = [](typename FamilyRoutes<Needs>::Handler handler) {
    return [handler](HttpRequest& request, DataSubProcess* server) { return handler(request, server); };
  };
  for (const auto& row : family.rows()) table.add(row.type, row.method, adapt(row.handler));
  for (const auto& group : family.subRoutes()) {
    std::vector<SubRoute> rows;
    for (const auto& row : group.rows) rows.push_back({row.path, row.command, adapt(row.handler)});
    table.addSubRoutes(group.type, group.method, rows, adapt(group.unmatched));
  }
}

}  // namespace

void DataSubProcess::fillRoutes() {
  RouteTable& t = apis_;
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
