#pragma once

#include "lib/common/protocol/command_records.h"
#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

// What the routes that look at the pendant's jog settings use.
class JogModeNeeds : public virtual RouteNeeds {
 public:
  // The pendant's jog frame (1 joint, 3 tool, 4 Cartesian).
  virtual int coordinateMode() const = 0;
  virtual void setCoordinateMode(int mode) = 0;
  virtual int jogMode() const = 0;
  virtual void setJogMode(int mode) = 0;
  virtual tagINCHParams& inchParams() = 0;

 protected:
  ~JogModeNeeds() = default;
};
