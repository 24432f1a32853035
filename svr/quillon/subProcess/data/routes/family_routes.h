#pragma once

#include <functional>
#include <span>
#include <vector>

#include <QString>

#include "svr/quillon/subProcess/data/http_request.h"
#include "svr/quillon/subProcess/data/routes/route_result.h"

// The routes of one family, each handler seeing only the family's needs of
// the data sub-process. fillRoutes adapts them to the route table.
template <class Needs>
class FamilyRoutes {
 public:
  // Answers with the HTTP status to send.
  using StatusHandler = int (*)(HttpRequest& request, Needs* server);
  // Answers with its result, which answerRoute turns into reply and status.
  using ResultHandler = RouteResult (*)(HttpRequest& request, Needs* server);
  struct Row {
    QString type;
    QString method;
    std::function<int(HttpRequest& request, Needs* server)> handler;
  };

  // A route below /type/method: the rest of the path after "/type/method/"
  // and the one HTTP command it serves.
  struct SubRow {
    const char* path;
    evhttp_cmd_type command;
    StatusHandler handler;
  };
  // /type/method served by its sub-route rows; a request no row takes goes
  // to `unmatched`.
  struct SubRoutes {
    QString type;
    QString method;
    std::span<const SubRow> rows;
    StatusHandler unmatched;
  };

  void add(const QString& type, const QString& method, StatusHandler handler) {
    rows_.push_back({type, method, handler});
  }
  void add(const QString& type, const QString& method, ResultHandler handler) {
    rows_.push_back({type, method, [handler](HttpRequest& request, Needs* server) {
                       return answerRoute(server, handler(request, server));
                     }});
  }
  void addSubRoutes(const QString& type, const QString& method, std::span<const SubRow> rows,
                    StatusHandler unmatched) {
    subRoutes_.push_back({type, method, rows, unmatched});
  }
  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<SubRoutes>& subRoutes() const { return subRoutes_; }

 private:
  std::vector<Row> rows_;
  std::vector<SubRoutes> subRoutes_;
};
