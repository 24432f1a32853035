/*
 * Converts 32-bit values to and from pairs of 16-bit Modbus registers. Unsigned integers are
 * clamped, then split low word first. Floats use libmodbus's own register layout.
 */
#include "utils/json/modbus_register_values.h"

#include <modbus/modbus.h>

#include <cmath>

namespace zelor::utils {

std::uint32_t toU32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967296.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

void encodeU32(double value, std::uint16_t* registers) {
  const std::uint32_t number = toU32(value);
  registers[0] = static_cast<std::uint16_t>(number & 0xFFFF);
  // Example: 70000 = 65536 + 4464, so the registers become {4464, 1}.
  registers[1] = static_cast<std::uint16_t>(number >> 16);
}

std::uint32_t decodeU32(const std::uint16_t* registers) {
  return static_cast<std::uint32_t>(registers[1]) << 16 | registers[0];
}

void encodeF32(double value, std::uint16_t* registers) { modbus_set_float(static_cast<float>(value), registers); }

float decodeF32(const std::uint16_t* registers) { return modbus_get_float(registers); }

}  // namespace zelor::utils
