#pragma once

#include <span>
#include <vector>

#include <QString>

#include "svr/quillon/subProcess/data/http/http_request.h"
#include "svr/quillon/subProcess/data/http/route_result.h"

// The routes of one family, each handler seeing only the family's needs of
// the data sub-process and answering with its result. fillRoutes adapts them
// to the route table, whose dispatcher answers the result.
template <class Needs>
class FamilyRoutes {
 public:
  using Handler = RouteResult (*)(HttpRequest& request, Needs* server);
  struct Row {
    QString type;
    QString method;
    Handler handler;
  };

  // A route below /type/method: the rest of the path after "/type/method/"
  // and the one HTTP command it serves.
  struct SubRow {
    const char* path;
    evhttp_cmd_type command;
    Handler handler;
  };
  // /type/method served by its sub-route rows; a request no row takes goes
  // to `unmatched`.
  struct SubRoutes {
    QString type;
    QString method;
    std::span<const SubRow> rows;
    Handler unmatched;
  };

  void add(const QString& type, const QString& method, Handler handler) { rows_.push_back({type, method, handler}); }
  void addSubRoutes(const QString& type, const QString& method, std::span<const SubRow> rows, Handler unmatched) {
    subRoutes_.push_back({type, method, rows, unmatched});
  }
  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<SubRoutes>& subRoutes() const { return subRoutes_; }

 private:
  std::vector<Row> rows_;
  std::vector<SubRoutes> subRoutes_;
};
