/*
 * Keeps one process-wide pointer to the collision switch byte, which starts at a private byte and
 * can be rebound to an external one. Both reads and writes use a relaxed atomic_ref on whichever
 * byte is bound at the time.
 */
#include "utils/json/collision_switch.h"

#include <atomic>

namespace zelor::config {

namespace {
std::uint8_t ownSwitch = 0;
std::uint8_t* switchInForce = &ownSwitch;
}  // namespace

std::uint8_t* collisionSwitch() { return switchInForce; }

std::uint8_t collisionSwitchValue() {
  return std::atomic_ref<std::uint8_t>(*switchInForce).load(std::memory_order_relaxed);
}

void setCollisionSwitch(std::uint8_t on) {
  std::atomic_ref<std::uint8_t>(*switchInForce).store(on, std::memory_order_relaxed);
}

void bindCollisionSwitch(std::uint8_t* kernelSwitch) {
  // A null pointer is ignored, so the switch already in force stays bound.
  if (kernelSwitch != nullptr) switchInForce = kernelSwitch;
}

}  // namespace zelor::config
