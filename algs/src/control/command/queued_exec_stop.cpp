// Pausing, stopping and clearing queued execution: ids 241, 242, 245, 248, 249.
#include <cstdint>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/stopping/queue_drops.h"
#include "algs/src/PTP/stopping/stop_request.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/ring_buffer.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/command/queued_exec_handlers.h"
#include "algs/src/control/command/queued_pause.h"
#include "algs/src/control/command/queued_resets.h"

namespace {

// Raised when a pause is asked for while a conveyor is tracked or configured.
constexpr unsigned kConveyorPauseAlarm = 106;

// The common body of the three stop-and-clear commands: the conveyor stop
// when a conveyor is in play, the command's line, everything queued dropped
// and an emergency stop begun. A stop already running (a pause's braking
// among them) brakes on, but the queue and a pause to resume are dropped all
// the same: a start after it never runs what the stop cleared.
// The tracking a program switched on ends with it: a move sent after the
// stop is planned in the robot's own frame, not refused as a tracked one.
void stopAndClear(const char* line) {
  // A start that waits for the running stop is dropped with the rest.
  gStartAfterStop = 0;
  if (!ConveyorAllowsPause()) ConveyorStopDeal();
  gSysParams.refSysFlag = 0;
  KernelLog("%s", line);
  const bool stopping = gRobotPrfMode == kPrfStop;
  ForceStopReset();
  if (!stopping) SetStopParams(kStopEmergency);
}

}  // namespace

std::uint32_t OnQueuedCmdStopExec(tagSysParams*, std::uint8_t, std::uint8_t*, std::uint32_t& len, bool) {
  if (!ConveyorAllowsPause()) {
    ConveyorStopDeal();
    AlarmSysSetBit(kConveyorPauseAlarm, true);
    len = 0;
    return 0;
  }
  // Nothing was running: the request comes back as it was.
  if (!QueuedCmdPause()) len = 0;
  return 0;
}

std::uint32_t OnQueuedCmdForceStopExec(tagSysParams*, std::uint8_t, std::uint8_t* params, std::uint32_t& len, bool) {
  // A request without its flag byte still stops, as a plain (not emergency) stop.
  gEmergencyStop = (len >= 1 && params[0] != 0) ? 1 : 0;
  len = 0;
  stopAndClear("Command OnQueuedCmdForceStopExec 0\r\n");
  return 0;
}

std::uint32_t OnQueuedCmdStopClearExec(tagSysParams*, std::uint8_t, std::uint8_t*, std::uint32_t& len, bool) {
  len = 0;
  stopAndClear("Command OnQueuedCmdStopClearExec EMERGENCY_STOP 0\r\n");
  KernelLog("Command OnQueuedCmdStopClearExec EMERGENCY_STOP 1\r\n");
  return 0;
}

std::uint32_t OnQueuedCmdHardStopClearExec(tagSysParams*, std::uint8_t, std::uint8_t*, std::uint32_t& len, bool) {
  len = 0;
  stopAndClear("Command OnQueuedCmdHardStopClearExec 0\r\n");
  return 0;
}

// Clears what is waiting; the entry in execution runs on.
std::uint32_t OnQueuedCmdClear(tagSysParams*, std::uint8_t, std::uint8_t*, std::uint32_t& len, bool) {
  len = 0;
  RingBufferClear(&gPackedCmdQueue);
  RingBufferClear(&gPreDealDataQueue);
  gQueuedMotionCmdCurrentIndex = 0;
  return 0;
}
