// The data sub-process's side of the jog routes' needs (jog_needs.h).
#include <mutex>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/alarm_words.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

namespace {
using alarm_words::kRemoteEStopAlarm;
}  // namespace

int DataSubProcess::coordinateMode() const { return coordinateMode_.load(); }

tagINCHParams& DataSubProcess::inchParams() { return m_INCHParams; }

PendantJogHold& DataSubProcess::jogHold() { return jogHold_; }

const char* DataSubProcess::emergencyStopHeld() const {
  if (emergencyKey_.load() != 0) return "the pendant's emergency stop is pressed";
  if (remoteStopInput()) return "the remote emergency-stop input is pressed";
  const robotMap& map = robotMap::instance();
  if (map.loadWord(robot_map::kUnderEmergency) != 0) return "the emergency-stop word is set";
  if (map.loadWord(robot_map::kEStopRequest) != 0) return "an emergency-stop request is being taken";
  if (hostStopInput()) return "the host's stop input is asserted";
  {
    // The remote emergency stop holds until the clear-error request.
    std::lock_guard<std::mutex> lock(alarmMutex_);
    if (alarms_.count(kRemoteEStopAlarm) != 0) return "the remote emergency stop's alarm 85 is not cleared";
  }
  return nullptr;
}
