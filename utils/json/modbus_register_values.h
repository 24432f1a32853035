#pragma once

// Register encodings of 32-bit values shared by the Modbus masters: two
// consecutive registers per value.

#include <cstdint>

#include "lib/zelor_export.h"

namespace zelor::utils {

// The number as an unsigned 32-bit integer: fraction cut off; NaN and
// negative numbers give 0, numbers past the range its largest value.
ZELOR_EXPORT std::uint32_t toU32(double value);

// U32: the first register holds the low 16 bits.
ZELOR_EXPORT void encodeU32(double value, std::uint16_t* registers);
ZELOR_EXPORT std::uint32_t decodeU32(const std::uint16_t* registers);

// F32: libmodbus's float layout.
ZELOR_EXPORT void encodeF32(double value, std::uint16_t* registers);
ZELOR_EXPORT float decodeF32(const std::uint16_t* registers);

}  // namespace zelor::utils
