#pragma once

#include <string>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/control_mode_text.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "modules/remote_control/remote_ctl.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"
#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/script_state_needs.h"

// What the function-settings routes use of the data sub-process.
class FunctionSettingsNeeds : public virtual FrameNeeds, public virtual ModeNeeds, public virtual ScriptStateNeeds {
 public:
  // The mode in which the pendant, not a remote side, runs the robot.
  static constexpr const char* kPendantMode = "tp";

  // The remote-control selection read again from its settings file, and its
  // mode ("tp", "io", "modbus", "tcp", ...).
  virtual void loadRemoteSelection() = 0;
  virtual const std::string& remoteMode() const = 0;
  virtual void setRemoteControl(bool on) = 0;
  virtual void loadIoFunctions() = 0;
  virtual void takeStopRequests() = 0;
  // Whether a Lua interpreter of the project still runs.
  virtual bool scriptInterpreterAlive() const = 0;

 protected:
  ~FunctionSettingsNeeds() = default;
};
