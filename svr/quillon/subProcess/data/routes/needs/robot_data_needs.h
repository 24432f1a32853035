#pragma once

#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

struct AxesGroupRef;

// What the routes that read the host's axes-group record use.
class RobotDataNeeds : public virtual RouteNeeds {
 public:
  // Null until the host's first cyclic call.
  virtual AxesGroupRef* robotData() const = 0;

 protected:
  ~RobotDataNeeds() = default;
};
