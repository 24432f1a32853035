#pragma once

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"

namespace robot_map {

// Whether an emergency stop is pressed, as every program reads it from the
// status memory: the stop word (the pendant's key, the host's stop input), a
// stop request not yet taken, or the data server's word for any stop that
// still holds (a remote stop until its alarm is cleared).
inline bool emergencyStopPressed(const robotMap& map) {
  return map.loadWord(kUnderEmergency) != 0 || map.loadWord(kEStopRequest) != 0 || map.loadWord(kEmergencyHeld) != 0;
}

}  // namespace robot_map
