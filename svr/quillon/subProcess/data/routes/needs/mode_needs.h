#pragma once

#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

// What the routes that look at the pendant's modes use: the control type,
// remote control, the enable switch and drag teaching.
class ModeNeeds : public virtual RouteNeeds {
 public:
  virtual int controlType() const = 0;
  virtual void setControlType(int type) = 0;
  // Set while remote control owns the robot.
  virtual bool remoteControl() const = 0;
  virtual int switchState() const = 0;
  virtual int dragMode() const = 0;
  virtual void setDragMode(int mode) = 0;
  virtual void leaveDragMode() = 0;

 protected:
  ~ModeNeeds() = default;
};
