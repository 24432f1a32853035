#pragma once

#include <cstring>
#include <string_view>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"

namespace robot_map {

// Writes the remote-control mode's text ("tp", "tcp", "io", "modbus", ...)
// whole, with its end, into the control-mode field; the rest of the field
// reads 0. A text that does not fit is cut to the field, its end kept.
inline void storeControlModeText(robotMap& map, std::string_view mode) {
  char field[kControlModeSize] = {};
  std::memcpy(field, mode.data(), mode.size() < kControlModeSize ? mode.size() : kControlModeSize - 1);
  std::memcpy(map.entry() + kControlMode, field, sizeof field);
}

}  // namespace robot_map
