#pragma once

#include <functional>

// The robot map, the remote control and the Lua calls reach the family's
// routes through this header.
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/routes/needs/alarm_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/frame_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/mode_needs.h"
#include "svr/quillon/subProcess/data/routes/needs/robot_data_needs.h"
#include "utils/json/project_records.h"

// What the motion routes and the move to the stop pose use of the data
// sub-process.
class MotionNeeds : public virtual FrameNeeds,
                    public virtual RobotDataNeeds,
                    public virtual ModeNeeds,
                    public virtual AlarmNeeds {
 public:
  virtual int getAlarmStatus() = 0;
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
