#include "modules/rpc_api/control/enable_interrupts.h"

#include <atomic>
#include <mutex>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"

namespace zelor::modules::rpcExecuteApis::enable_interrupts {

namespace {

// Held only across the word stores below, never across a wait: a stop never
// waits behind a client here.
std::mutex gateMutex;
std::atomic<std::uint64_t> interruptions{0};

std::atomic_ref<std::int32_t> mapWord(std::size_t offset) {
  return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(robotMap::instance().entry() + offset));
}

}  // namespace

std::uint64_t count() { return interruptions.load(); }

void interrupt(std::size_t requestWord) {
  std::lock_guard lock(gateMutex);
  interruptions.fetch_add(1);
  mapWord(robot_map::kEnableRequest).store(0);
  mapWord(requestWord).store(1);
}

bool requestEnable(std::uint64_t begun) {
  std::lock_guard lock(gateMutex);
  if (interruptions.load() != begun) return false;
  mapWord(robot_map::kEnableRequest).store(1);
  return true;
}

}  // namespace zelor::modules::rpcExecuteApis::enable_interrupts
