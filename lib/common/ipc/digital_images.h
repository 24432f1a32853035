#pragma once

// The motion kernel's digital output and input images, exported by the motion
// library with C linkage for the data server's modules that read and drive
// them: point n is byte n - 1, 0 or 1. Bytes 0-63 are the controller's own
// points, 100-999 the Modbus points.

#include <cstdint>

#include "lib/zelor_export.h"

inline constexpr int kDigitalImageSize = 1000;
extern "C" ZELOR_EXPORT std::uint8_t gPhyDOs[kDigitalImageSize];
extern "C" ZELOR_EXPORT std::uint8_t gPhyDIs[kDigitalImageSize];
