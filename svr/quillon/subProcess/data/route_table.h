#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <QHash>
#include <QString>

#include "svr/quillon/subProcess/data/http_request.h"

class DataSubProcess;

// A route handler: answers into the request's reply buffer and returns the
// HTTP status to send. A family's handler, which sees only that family's
// needs, comes in adapted (fillRoutes).
using RouteHandler = std::function<int(HttpRequest& request, DataSubProcess* server)>;

// The two-level route table: type name -> that type's table, method name ->
// handler. The eleven per-type tables exist from the start; later code adds
// routes to them.
struct RouteTable {
  using Methods = QHash<QString, RouteHandler>;

  RouteTable();
  RouteTable(const RouteTable&) = delete;
  RouteTable& operator=(const RouteTable&) = delete;

  // False when the type is unknown.
  bool add(const QString& type, const QString& method, RouteHandler handler);
  Methods* methods(const QString& type) const { return types.value(type, nullptr); }
  // Lookups on the path's own bytes, without text conversions: the
  // dispatcher's, on every request. Routes come in through add(), which fills
  // this index beside the per-type tables.
  bool hasType(std::string_view type) const { return index_.find(type) != index_.end(); }
  RouteHandler find(std::string_view type, std::string_view method) const;

  QHash<QString, Methods*> types;
  Methods connection;
  Methods debugger;
  Methods panel;
  Methods protocol;
  Methods settings;
  Methods calibrate;
  Methods project;
  Methods interface;
  Methods process;
  Methods firmware;
  Methods properties;

 private:
  using MethodIndex = std::map<std::string, RouteHandler, std::less<>>;
  std::map<std::string, MethodIndex, std::less<>> index_;
};
