#pragma once

#include <cstdint>
#include <ctime>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_records.h"
#include "svr/quillon/subProcess/data/routes/exchange/pendant_exchange.h"
#include "svr/quillon/subProcess/data/routes/needs/alarm_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/jog_mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/robot_data_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/script_state_needs.h"

// What the pendant's status exchange uses of the data sub-process.
class ExchangeNeeds : public virtual FrameNeeds,
                      public virtual RobotDataNeeds,
                      public virtual ModeNeeds,
                      public virtual JogModeNeeds,
                      public virtual AlarmNeeds,
                      public virtual ScriptStateNeeds {
 public:
  virtual PendantExchange& pendantExchange() = 0;
  // A pendant exchange began now.
  virtual void noteExchange(std::time_t now) = 0;
  // A pendant exchange within `seconds` before now keeps the pendant's seat
  // taken; a pendant that takes it starts its connection count afresh.
  virtual bool pendantSeatTaken(std::time_t now, int seconds) const = 0;
  virtual void takePendantSeat() = 0;
  virtual void setHardware(bool on) = 0;

  // Records whether an alarm is present; true when that changed.
  virtual bool notePresentAlarm(bool present) = 0;
  virtual std::uint32_t auxStatus() const = 0;
  virtual void setAuxStatus(std::uint32_t status) = 0;
  virtual void stopRunning() = 0;

 protected:
  ~ExchangeNeeds() = default;
};
