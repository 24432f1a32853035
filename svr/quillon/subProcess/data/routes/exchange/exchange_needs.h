#pragma once

#include <cstdint>
#include <ctime>
#include <set>
#include <string>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_records.h"
#include "svr/quillon/subProcess/data/routes/exchange/pendant_exchange.h"
#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"

struct AxesGroupRef;

// What the pendant's status exchange uses of the data sub-process.
class ExchangeNeeds : public virtual FrameNeeds {
 public:
  virtual AxesGroupRef* robotData() const = 0;
  virtual PendantExchange& pendantExchange() = 0;
  // A pendant exchange began now.
  virtual void noteExchange(std::time_t now) = 0;
  // A pendant exchange within `seconds` before now keeps the pendant's seat
  // taken; a pendant that takes it starts its connection count afresh.
  virtual bool pendantSeatTaken(std::time_t now, int seconds) const = 0;
  virtual void takePendantSeat() = 0;
  virtual void setHardware(bool on) = 0;

  virtual int switchState() const = 0;
  virtual int controlType() const = 0;
  virtual int dragMode() const = 0;
  virtual int coordinateMode() const = 0;
  virtual void setCoordinateMode(int mode) = 0;
  virtual int jogMode() const = 0;
  virtual void setJogMode(int mode) = 0;
  virtual tagINCHParams& inchParams() = 0;

  virtual std::set<int> getAlarmSet() const = 0;
  // nullptr, or why an alarm stays.
  virtual const char* clearAlarmSet() = 0;
  // Records whether an alarm is present; true when that changed.
  virtual bool notePresentAlarm(bool present) = 0;
  virtual std::uint32_t auxStatus() const = 0;
  virtual void setAuxStatus(std::uint32_t status) = 0;

  virtual std::string lastDebuggerCommand() const = 0;
  virtual void setLastDebuggerCommand(const std::string& command) = 0;
  virtual void stopRunning() = 0;

 protected:
  ~ExchangeNeeds() = default;
};
