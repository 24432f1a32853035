#pragma once

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/jog_mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"

// What the coordinate routes use of the data sub-process: shared needs only.
class CoordinateNeeds : public virtual FrameNeeds, public virtual ModeNeeds, public virtual JogModeNeeds {
 protected:
  ~CoordinateNeeds() = default;
};
