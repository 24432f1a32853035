#pragma once

#include <string>

#include <rapidjson/document.h>

#include "lib/common/plugin/plugin_base.h"
#include "svr/quillon/subProcess/data/http/reply_buffer.h"
#include "svr/quillon/subProcess/data/safety_owner.h"

// What every route may use of the data sub-process: the motion kernel's
// packet builders. Each route family's needs add what that family uses, and
// no more. A route answers through the result it returns.
class RouteNeeds {
 public:
  // The command client of the motion kernel.
  virtual PluginBase& kernel() = 0;
  // The owner of "a stop holds": every route that starts something asks it.
  virtual SafetyOwner& safety() = 0;

 protected:
  ~RouteNeeds() = default;
};
