#pragma once

#include <cstddef>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "svr/quillon/subProcess/lua/lua_calls.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"

// What the system routes use of the data sub-process.
class SystemNeeds : public virtual ModeNeeds {
 public:
  virtual int workTimeSave() = 0;
  // The network settings were written; the network duty applies them afresh.
  virtual void noteNetworkChanged() = 0;
  virtual int SetNet(const char* text, std::size_t len) = 0;
  // A slave is being programmed: no enable is carried out meanwhile.
  virtual void setFirmwareUpdating(bool on) = 0;

 protected:
  ~SystemNeeds() = default;
};
