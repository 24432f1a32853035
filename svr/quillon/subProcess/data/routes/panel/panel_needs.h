#pragma once

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/project_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/robot_data_needs.h"

// What the panel routes use of the data sub-process.
class PanelNeeds : public virtual RobotDataNeeds, public virtual ProjectNeeds, public virtual ModeNeeds {
 public:
  virtual void setSwitchState(int state) = 0;
  virtual void noteSwitchChanged() = 0;
  virtual bool stopInput() const = 0;
  virtual bool hostStopInput() const = 0;
  virtual void emergencyStop() = 0;
  // False when the kernel did not take the release of its forced stop.
  [[nodiscard]] virtual bool clearEmergencyStop() = 0;
  // Axis k (0..5) simulated rather than driven.
  virtual bool simulatedAxis(int k) const = 0;
  virtual void setSimulatedAxis(int k, bool on) = 0;

 protected:
  ~PanelNeeds() = default;
};
