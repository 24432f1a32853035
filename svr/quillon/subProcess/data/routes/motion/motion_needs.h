#pragma once

#include <functional>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"
#include "utils/json/project_records.h"

struct AxesGroupRef;

// What the motion routes and the move to the stop pose use of the data
// sub-process.
class MotionNeeds : public virtual RouteNeeds {
 public:
  virtual AxesGroupRef* robotData() const = 0;
  virtual JsonProjectReader& reader() = 0;
  virtual void editFrames(const FrameEdit& edit) = 0;
  virtual int switchState() const = 0;
  virtual int dragMode() const = 0;
  virtual void setDragMode(int mode) = 0;
  virtual int getAlarmStatus() = 0;
  // An alarm of the controller, the kernel, a drive or the auxiliary axis,
  // decided without an exchange.
  virtual bool inAlarm() = 0;
  // False once the sub-process is stopping: long waits end.
  virtual bool loopRunning() const = 0;
  // The multi-pose run: busy from its request to the end of its thread.
  virtual bool traceBusy() const = 0;
  virtual void setTraceBusy(bool on) = 0;
  // Joins the ended run before it starts the new one.
  virtual void startTraceThread(std::function<void()> body) = 0;

  // The move to the configured stop pose: the queue stopped until the
  // kernel says so, then, without an alarm, the move and the cleared
  // outputs. 1 when it got that far, else 0.
  static int handleStopToPoseThread(MotionNeeds* server, const stStopConf& conf);

 protected:
  ~MotionNeeds() = default;
};
