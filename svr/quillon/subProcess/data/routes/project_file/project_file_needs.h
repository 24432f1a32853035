#pragma once

#include "svr/quillon/subProcess/data/routes/file_flush.h"
#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"
#include "utils/json/json_project_reader.h"

// What the project-file routes use of the data sub-process.
class ProjectFileNeeds : public virtual RouteNeeds {
 public:
  virtual JsonProjectReader& reader() = 0;
  virtual int controlType() const = 0;
  // How written files are made durable; the function runs on a worker.
  virtual FileFlush fileFlush() const = 0;

 protected:
  ~ProjectFileNeeds() = default;
};
