#pragma once

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"
#include "utils/json/json_project_reader.h"

struct AxesGroupRef;

// What the panel routes use of the data sub-process.
class PanelNeeds : public virtual RouteNeeds {
 public:
  virtual AxesGroupRef* robotData() const = 0;
  virtual JsonProjectReader& reader() = 0;
  virtual int controlType() const = 0;
  virtual bool remoteControl() const = 0;
  virtual int switchState() const = 0;
  virtual void setSwitchState(int state) = 0;
  virtual void noteSwitchChanged() = 0;
  virtual void setDragMode(int mode) = 0;
  virtual void leaveDragMode() = 0;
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
