/*
 * Holds the process-wide collision switch and turns a collision level into that switch plus
 * per-joint thresholds.
 */
#include "algs/src/common/kernel/collision_detection.h"

#include "algs/src/common/kernel/dynamics_state.h"
#include "utils/json/parameter_globals.h"

std::uint8_t gIsCollisionDect = 0;

void ApplyCollisionLevel(std::uint8_t level) {
  if (level == 0) {
    SetCollisionDetect(0);
    return;
  }
  // A level past the table changes nothing.
  if (level > kCollisionLevels) return;
  SetCollisionDetect(1);
  // Level 1 takes column 0 of each joint's row, and level 5 takes column 4.
  for (int j = 0; j < 4; ++j) gTorDiffParams.torDiff[j] = m_st_collisionParams.torDiff[j][level - 1];
}
