#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include <QString>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_records.h"
#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"
#include "utils/json/json_project_reader.h"

struct AxesGroupRef;

// What the settings routes use of the data sub-process.
class SettingsNeeds : public virtual RouteNeeds {
 public:
  // Powered-on and enabled seconds up to now, the running spans included.
  struct WorkTimes {
    std::int32_t powerOn;
    std::int32_t enabled;
  };

  virtual AxesGroupRef* robotData() const = 0;
  virtual JsonProjectReader& reader() = 0;
  virtual const QString& version() const = 0;
  virtual int controlType() const = 0;
  virtual int jogMode() const = 0;
  virtual tagINCHParams& inchParams() = 0;
  // Turns the switch from `from` to `to` unless another turn came first.
  virtual bool turnSwitch(int from, int to) = 0;
  virtual void leaveDragMode() = 0;
  virtual void setRecordCollision(std::uint32_t mask) = 0;
  virtual void noteCollisionReset() = 0;
  virtual std::string lastDebuggerCommand() const = 0;
  virtual void setLastDebuggerCommand(const std::string& command) = 0;
  virtual void chooseDriverSet(int index) = 0;
  virtual int reloadDriverSet() = 0;
  virtual int driverLevel() const = 0;
  virtual WorkTimes workTimes(std::time_t now) = 0;
  virtual void resetWorkTime(std::time_t now) = 0;
  virtual void shiftWorkClock(std::time_t shift) = 0;

 protected:
  ~SettingsNeeds() = default;
};
