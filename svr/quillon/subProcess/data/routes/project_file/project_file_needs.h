#pragma once

#include "svr/quillon/subProcess/data/routes/file_flush.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/project_needs.h"

// What the project-file routes use of the data sub-process.
class ProjectFileNeeds : public virtual ProjectNeeds, public virtual ModeNeeds {
 public:
  // How written files are made durable; the function runs on a worker.
  virtual FileFlush fileFlush() const = 0;

 protected:
  ~ProjectFileNeeds() = default;
};
