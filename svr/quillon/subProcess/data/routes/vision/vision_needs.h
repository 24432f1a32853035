#pragma once

#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

class VisionPoseRelay;

// What the vision routes use of the data sub-process.
class VisionNeeds : public virtual RouteNeeds {
 public:
  virtual VisionPoseRelay& visionPoseRelay() = 0;

 protected:
  ~VisionNeeds() = default;
};
