/*
 * Holds the routes twice: QHash tables keyed by QString for code that walks a type's methods, and
 * a std::map index keyed by std::string with transparent comparison, so that find and hasType take
 * string_view slices of the path without building text. add writes both, so the two stay in step
 * only when routes come in through add.
 */
#include "svr/quillon/subProcess/data/route_table.h"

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
  // operator[] creates an empty method index for each of the eleven types, so hasType is true for
  // them before any route is added.
  for (auto it = types.cbegin(); it != types.cend(); ++it) index_[it.key().toStdString()];
}

bool RouteTable::add(const QString& type, const QString& method, RouteHandler handler) {
  Methods* m = methods(type);
  if (m == nullptr) return false;
  m->insert(method, handler);
  // A method added twice replaces the earlier handler in both structures.
  index_[type.toStdString()][method.toStdString()] = handler;
  return true;
}

// An unknown type or method gives an empty handler, which compares equal to nullptr.
RouteHandler RouteTable::find(std::string_view type, std::string_view method) const {
  const auto t = index_.find(type);
  if (t == index_.end()) return nullptr;
  const auto m = t->second.find(method);
  return m != t->second.end() ? m->second : nullptr;
}
