#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QHash>
#include <QString>

#include "svr/quillon/subProcess/data/http/http_request.h"
#include "svr/quillon/subProcess/data/http/route_result.h"

class DataSubProcess;

// A route handler: returns the route's result (its reply, or what the route
// appended to the request's reply buffer). A family's handler, which sees
// only that family's needs, comes in adapted (fillRoutes).
using RouteHandler = std::function<RouteResult(HttpRequest& request, DataSubProcess* server)>;

// A route below /type/method: the rest of the path after "/type/method/"
// and the one HTTP command it serves.
struct SubRoute {
  const char* path;
  evhttp_cmd_type command;
  RouteHandler handler;
};

// The two-level route table: type name -> that type's table, method name ->
// handler. The eleven per-type tables exist from the start; later code adds
// routes to them. A method may serve its sub-routes by rows instead.
struct RouteTable {
  using Methods = QHash<QString, RouteHandler>;

  RouteTable();
  RouteTable(const RouteTable&) = delete;
  RouteTable& operator=(const RouteTable&) = delete;

  // False when the type is unknown.
  bool add(const QString& type, const QString& method, RouteHandler handler);
  // /type/method served by its sub-route rows; a request no row takes goes
  // to `unmatched`. False when the type is unknown.
  bool addSubRoutes(const QString& type, const QString& method, std::span<const SubRoute> rows,
                    RouteHandler unmatched);
  Methods* methods(const QString& type) const { return types.value(type, nullptr); }
  // Lookups on the path's own bytes, without text conversions: the
  // dispatcher's, on every request. Routes come in through add(), which fills
  // this index beside the per-type tables.
  bool hasType(std::string_view type) const { return index_.find(type) != index_.end(); }
  // `rest` is the path after "/type/method/" (empty without one); it and the
  // command choose among the method's sub-routes, where it has rows.
  RouteHandler find(std::string_view type, std::string_view method, std::string_view rest,
                    evhttp_cmd_type command) const;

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
  struct Row {
    std::string path;
    evhttp_cmd_type command;
    RouteHandler handler;
  };
  struct Entry {
    RouteHandler handler = nullptr;
    std::vector<Row> rows;
  };
  using MethodIndex = std::map<std::string, Entry, std::less<>>;
  std::map<std::string, MethodIndex, std::less<>> index_;
};
