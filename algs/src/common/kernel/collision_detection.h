#pragma once

#include <atomic>
#include <cstdint>

#include "lib/zelor_export.h"

// Collision detection on (1) or off (0); the one switch of the process.
extern "C" ZELOR_EXPORT std::uint8_t gIsCollisionDect;

// The data server's settings reader writes the switch from its own threads:
// it is read and written as one atomic byte.
inline std::uint8_t CollisionDetectOn() {
  return std::atomic_ref<std::uint8_t>(gIsCollisionDect).load(std::memory_order_relaxed);
}
inline void SetCollisionDetect(std::uint8_t on) {
  std::atomic_ref<std::uint8_t>(gIsCollisionDect).store(on, std::memory_order_relaxed);
}

inline constexpr std::uint8_t kCollisionLevels = 5;

// Level 0 switches detection off; 1..5 switch it on with that level's
// thresholds of the collision parameters; a higher level switches it on and
// keeps the thresholds.
void ApplyCollisionLevel(std::uint8_t level);
