#pragma once

#include "lib/common/protocol/command_records.h"
#include "svr/quillon/subProcess/data/routes/needs/alarm_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/jog_mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/robot_data_needs.h"

class PendantJogHold;

// What the jog routes use of the data sub-process.
class JogNeeds : public virtual RobotDataNeeds,
                 public virtual ModeNeeds,
                 public virtual JogModeNeeds,
                 public virtual AlarmNeeds {
 public:
  // The jog keys remembered and what the jog deadman reads.
  virtual PendantJogHold& jogHold() = 0;

  // 1 (logged) while the data server's own alarm set holds any alarm, else 0.
  static int getControllerAlarmStatus(JogNeeds* server);

 protected:
  ~JogNeeds() = default;
};
