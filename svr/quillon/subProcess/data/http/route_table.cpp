/*
 * Keeps two views of the routes: the Qt per-type hashes reached through types, and a std::map
 * index with transparent comparison, so find and hasType look up string views without converting
 * text. add writes both views; addSubRoutes adds the method through add and then appends its rows
 * to that method's index entry.
 */
#include "svr/quillon/subProcess/data/http/route_table.h"

RouteTable::RouteTable() {
  types.insert("connection", &connection);
  types.insert("debugger", &debugger);
  types.insert("panel", &panel);
  types.insert("protocol", &protocol);
  types.insert("settings", &settings);
  types.insert("calibrate", &calibrate);
  types.insert("project", &project);
  types.insert("interface", &interface);
  types.insert("process", &process);
  types.insert("firmware", &firmware);
  types.insert("properties", &properties);
  // An empty index entry for each of the eleven types makes hasType true for them before any route
  // is added.
  for (auto it = types.cbegin(); it != types.cend(); ++it) index_[it.key().toStdString()];
}

bool RouteTable::add(const QString& type, const QString& method, RouteHandler handler) {
  Methods* m = methods(type);
  if (m == nullptr) return false;
  // A second add of the same method replaces its handler here, and the assignment below also drops
  // its rows.
  m->insert(method, handler);
  index_[type.toStdString()][method.toStdString()] = Entry{handler, {}};
  return true;
}

bool RouteTable::addSubRoutes(const QString& type, const QString& method, std::span<const SubRoute> rows,
                              RouteHandler unmatched) {
  if (!add(type, method, unmatched)) return false;
  std::vector<Row>& entryRows = index_[type.toStdString()][method.toStdString()].rows;
  // Rows keep their order, and find takes the first row that matches.
  for (const SubRoute& row : rows) entryRows.push_back(Row{row.path, row.command, row.handler});
  return true;
}

RouteHandler RouteTable::find(std::string_view type, std::string_view method, std::string_view rest,
                              evhttp_cmd_type command) const {
  const auto t = index_.find(type);
  if (t == index_.end()) return nullptr;
  const auto m = t->second.find(method);
  if (m == t->second.end()) return nullptr;
  for (const Row& row : m->second.rows) {
    // Both must match exactly: rest "a/b" with POST takes only a row "a/b" registered for POST;
    // with no row matching, the method's own handler answers.
    if (row.command == command && row.path == rest) return row.handler;
  }
  return m->second.handler;
}
