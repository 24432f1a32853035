/*
 * Reads the auto-mode discrete input byte from the shared robot map; any nonzero value means auto,
 * and the relaxed atomic load orders nothing else.
 */
#include "modules/rpc_api/status/data_server_mode.h"

#include <atomic>
#include <cstdint>

#include "lib/common/ipc/robot_map.h"

namespace zelor::modules::rpcExecuteApis {

bool dataServerInAuto() {
  auto* input = reinterpret_cast<std::uint8_t*>(robotMap::instance().entry() +
                                                robot_map::discreteInput(robot_map::kAutoModeInput));
  return std::atomic_ref<std::uint8_t>(*input).load(std::memory_order_relaxed) != 0;
}

}  // namespace zelor::modules::rpcExecuteApis
