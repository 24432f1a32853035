#pragma once

#include <cstdint>
#include <set>

#include "lib/common/protocol/command_records.h"
#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

struct AxesGroupRef;
class PendantJogHold;

// What the jog routes use of the data sub-process.
class JogNeeds : public virtual RouteNeeds {
 public:
  virtual AxesGroupRef* robotData() const = 0;
  virtual int controlType() const = 0;
  virtual int dragMode() const = 0;
  virtual bool remoteControl() const = 0;
  virtual int coordinateMode() const = 0;
  virtual int jogMode() const = 0;
  virtual void setJogMode(int mode) = 0;
  virtual tagINCHParams& inchParams() = 0;
  // The jog keys remembered and what the jog deadman reads.
  virtual PendantJogHold& jogHold() = 0;
  virtual std::set<int> getAlarmSet() const = 0;

  // 1 (logged) while the data server's own alarm set holds any alarm, else 0.
  static int getControllerAlarmStatus(JogNeeds* server);

 protected:
  ~JogNeeds() = default;
};
