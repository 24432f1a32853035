/*
 * Gives the twelve point-to-point move modes byte values 0 to 11, with a table of their names
 * indexed by those values.
 */
#pragma once

// Modes of a point-to-point move packet (ids 84 and 88), numbered as their
// names.

#include <array>
#include <cstdint>

enum PTPMode : std::uint8_t {
  PTPJUMPXYZMode,
  PTPMOVJXYZMode,
  PTPMOVLXYZMode,
  PTPJUMPANGLEMode,
  PTPMOVJANGLEMode,
  PTPMOVLANGLEMode,
  PTPMOVJANGLEINCMode,
  PTPMOVLXYZINCMode,
  PTPMOVJXYZINCMode,
  PTPJUMPMOVLXYZMode,
  PTPGOTRACKXYZMode,
  PTPGOTRACKANGLEMode,
};

// Kept in the enum's order: an added or moved mode needs its name at the same index.
inline constexpr std::array<const char*, 12> PTPModeStr = {
    "PTPJUMPXYZMode",     "PTPMOVJXYZMode",      "PTPMOVLXYZMode",    "PTPJUMPANGLEMode",
    "PTPMOVJANGLEMode",   "PTPMOVLANGLEMode",    "PTPMOVJANGLEINCMode", "PTPMOVLXYZINCMode",
    "PTPMOVJXYZINCMode",  "PTPJUMPMOVLXYZMode",  "PTPGOTRACKXYZMode", "PTPGOTRACKANGLEMode",
};
