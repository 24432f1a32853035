#pragma once

#include <cstdint>

// What a planned entry moves by (PreDealData::motionType): a point-to-point
// move keeps its PTP mode (0..9); arcs, circles and the two excitations come
// after them.
enum MotionKind : std::uint32_t {
  kMotionJumpXYZ = 0,
  kMotionMovJXYZ = 1,
  kMotionMovLXYZ = 2,
  kMotionJumpAngle = 3,
  kMotionMovJAngle = 4,
  kMotionMovLAngle = 5,
  kMotionMovJAngleInc = 6,
  kMotionMovLXYZInc = 7,
  kMotionMovJXYZInc = 8,
  kMotionJumpMovLXYZ = 9,
  kMotionArc = 10,
  kMotionCircle = 11,
  kMotionExcit = 12,   // arm excitation
  kMotionExcitZ = 13,  // vertical axis excitation
};
