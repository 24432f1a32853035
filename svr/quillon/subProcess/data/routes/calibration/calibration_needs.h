#pragma once

#include <cstdint>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/routes/needs/alarm_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"

// What the calibration routes use of the data sub-process.
class CalibrationNeeds : public virtual ModeNeeds, public virtual AlarmNeeds {
 public:
  // Moves with every stop that leaves the data server (emergency stops of
  // any source, queue stops, pauses): a start that waits compares it.
  virtual std::uint64_t stopsSent() const = 0;

 protected:
  ~CalibrationNeeds() = default;
};
