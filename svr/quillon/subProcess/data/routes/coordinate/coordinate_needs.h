#pragma once

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"

// What the coordinate routes use of the data sub-process.
class CoordinateNeeds : public virtual FrameNeeds {
 public:
  virtual int controlType() const = 0;
  // The pendant's jog frame (1 joint, 3 tool, 4 Cartesian).
  virtual int coordinateMode() const = 0;
  virtual void setCoordinateMode(int mode) = 0;

 protected:
  ~CoordinateNeeds() = default;
};
