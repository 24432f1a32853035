/*
 * Reads the robot mode word from the record region of the robot map, without the validity flag
 * check, and names modes 1 to 11.
 */
#include "modules/rpc_api/status/robot_mode.h"

#include <cstddef>
#include <iterator>

#include "lib/common/ipc/robot_map.h"

namespace zelor::modules::rpcExecuteApis {

std::optional<std::int32_t> recordRobotMode() {
  const robotMap& map = robotMap::instance();
  if (map.record() == nullptr) return std::nullopt;
  return map.loadWord(robot_map::kRecord + offsetof(RealTimeData_t, RobotMode));
}

const char* robotModeName(std::int32_t mode) {
  static constexpr const char* kNames[] = {"init",    "brake open", "reserve",   "disabled", "enable", "backdrive",
                                           "running", "recording",  "error",     "pause",    "jog"};
  // For example, 5 names "enable", while 0 or 12 give an empty name.
  if (mode < 1 || mode > static_cast<std::int32_t>(std::size(kNames))) return "";
  return kNames[mode - 1];
}

}  // namespace zelor::modules::rpcExecuteApis
