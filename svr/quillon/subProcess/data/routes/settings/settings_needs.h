#pragma once

#include <cstdint>
#include <ctime>

#include <QString>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_records.h"
#include "svr/quillon/subProcess/data/routes/needs/jog_mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/project_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/robot_data_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/script_state_needs.h"

// What the settings routes use of the data sub-process.
class SettingsNeeds : public virtual RobotDataNeeds,
                      public virtual ProjectNeeds,
                      public virtual ModeNeeds,
                      public virtual JogModeNeeds,
                      public virtual ScriptStateNeeds {
 public:
  // Powered-on and enabled seconds up to now, the running spans included.
  struct WorkTimes {
    std::int32_t powerOn;
    std::int32_t enabled;
  };

  virtual const QString& version() const = 0;
  // Turns the switch from `from` to `to` unless another turn came first.
  virtual bool turnSwitch(int from, int to) = 0;
  virtual void noteCollisionReset() = 0;
  virtual void chooseDriverSet(int index) = 0;
  virtual int reloadDriverSet() = 0;
  virtual int driverLevel() const = 0;
  virtual WorkTimes workTimes(std::time_t now) = 0;
  virtual void resetWorkTime(std::time_t now) = 0;
  virtual void shiftWorkClock(std::time_t shift) = 0;

 protected:
  ~SettingsNeeds() = default;
};
