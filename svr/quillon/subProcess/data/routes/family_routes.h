#pragma once

#include <vector>

#include <QString>

#include "svr/quillon/subProcess/data/http_request.h"

// The routes of one family, each handler seeing only the family's needs of
// the data sub-process. fillRoutes adapts them to the route table.
template <class Needs>
class FamilyRoutes {
 public:
  using Handler = int (*)(HttpRequest& request, Needs* server);
  struct Row {
    QString type;
    QString method;
    Handler handler;
  };

  void add(const QString& type, const QString& method, Handler handler) { rows_.push_back({type, method, handler}); }
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};
