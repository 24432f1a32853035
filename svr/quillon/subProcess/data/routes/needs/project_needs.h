#pragma once

#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"
#include "utils/json/json_project_reader.h"

// What the routes that read or change the project's settings use: the
// project reader with its records loaded.
class ProjectNeeds : public virtual RouteNeeds {
 public:
  virtual JsonProjectReader& reader() = 0;

 protected:
  ~ProjectNeeds() = default;
};
