#pragma once

#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

// What the calibration routes use of the data sub-process.
class CalibrationNeeds : public virtual RouteNeeds {
 public:
  virtual int controlType() const = 0;
  virtual int switchState() const = 0;
  virtual int dragMode() const = 0;
  virtual void setDragMode(int mode) = 0;
  // An alarm of the controller, the kernel, a drive or the auxiliary axis.
  virtual bool inAlarm() = 0;

 protected:
  ~CalibrationNeeds() = default;
};
