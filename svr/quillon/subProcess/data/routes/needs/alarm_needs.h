#pragma once

#include <set>

#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

// What the routes that look at or clear the alarms use.
class AlarmNeeds : public virtual RouteNeeds {
 public:
  // An alarm of the controller, the kernel, a drive or the auxiliary axis,
  // decided without an exchange.
  virtual bool inAlarm() = 0;
  virtual std::set<int> getAlarmSet() const = 0;
  // nullptr, or why an alarm stays.
  virtual const char* clearAlarmSet() = 0;

 protected:
  ~AlarmNeeds() = default;
};
