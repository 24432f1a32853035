#pragma once

#include <cstdint>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"

namespace robot_map {

// What every program other than the data server reads of its safety owner's
// decision, through the status memory. Nothing else reads a stop word.

// Whether a stop holds: the owner's word for any stop (a stop input pressed,
// the remote stop's alarm not yet cleared, ...), or a stop request the owner
// has not taken yet (EmergencyStop(), the remote stop's edge).
inline bool stopHolds(const robotMap& map) {
  return map.loadWord(kEmergencyHeld) != 0 || map.loadWord(kEStopRequest) != 0;
}

// Whether a stop input is pressed now (a level): a clear is refused while one is.
inline bool stopInputPressed(const robotMap& map) { return map.loadWord(kUnderEmergency) != 0; }

// Why a jog may not start now, as the data server's owner refuses it: a stop
// holds, or drag teaching is on (a jog kept then would run when drag ends);
// nullptr when it may.
inline const char* jogRefusal(const robotMap& map) {
  constexpr std::int32_t kDragOn = 1;
  if (stopHolds(map)) return "an emergency stop holds";
  if (map.loadWord(kDragMode) == kDragOn) return "drag teaching is on; StopDrag() leaves it";
  return nullptr;
}

}  // namespace robot_map
