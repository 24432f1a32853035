/*
 * Converts between one numeric value and its one, two or four 16-bit Modbus registers for the
 * plain, U32, F32 and F64 register types, the type chosen by a name found in an argument text. The
 * register readers and writers step through their buffers with registersPerValue and call
 * encodeRegisters or decodeRegisters once per value.
 */
#include "modules/rpc_api/modbus/register_values.h"

#include <cstring>

#include <fmt/format.h>

#include "utils/json/modbus_register_values.h"

namespace zelor::modules::rpcExecuteApis {

// Substrings are tested in this order, so a text containing "U32" is U32 even if it also names
// another type; any other text is plain.
RegisterType registerTypeOf(const std::string& text) {
  if (text.find("U32") != std::string::npos) return RegisterType::U32;
  if (text.find("F32") != std::string::npos) return RegisterType::F32;
  if (text.find("F64") != std::string::npos) return RegisterType::F64;
  return RegisterType::Plain;
}

int registersPerValue(RegisterType type) {
  switch (type) {
    case RegisterType::Plain:
      return 1;
    case RegisterType::U32:
    case RegisterType::F32:
      return 2;
    case RegisterType::F64:
      return 4;
  }
  // Reached only for a value outside the enum's four types.
  return 1;
}

std::uint32_t toU32(double value) { return zelor::utils::toU32(value); }

void encodeRegisters(RegisterType type, double value, std::uint16_t* registers) {
  switch (type) {
    case RegisterType::Plain:
      // Only the low 16 bits are kept: a value converted to 70000 is written as 70000 & 0xFFFF =
      // 4464.
      registers[0] = static_cast<std::uint16_t>(toU32(value) & 0xFFFF);
      break;
    case RegisterType::U32:
      zelor::utils::encodeU32(value, registers);
      break;
    case RegisterType::F32:
      zelor::utils::encodeF32(value, registers);
      break;
    case RegisterType::F64: {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      // The most significant 16 bits come first: registers[0] holds bits 63..48 and registers[3]
      // bits 15..0; decodeRegisters rebuilds the double in the same order.
      for (int i = 0; i < 4; ++i) registers[i] = static_cast<std::uint16_t>(bits >> (48 - 16 * i));
      break;
    }
  }
}

std::string decodeRegisters(RegisterType type, const std::uint16_t* registers) {
  switch (type) {
    case RegisterType::Plain:
      return fmt::format("{}", registers[0]);
    case RegisterType::U32:
      return fmt::format("{}", zelor::utils::decodeU32(registers));
    case RegisterType::F32:
      return fmt::format("{:f}", zelor::utils::decodeF32(registers));
    case RegisterType::F64: {
      std::uint64_t bits = 0;
      for (int i = 0; i < 4; ++i) bits = bits << 16 | registers[i];
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return fmt::format("{:f}", value);
    }
  }
  return {};
}

}  // namespace zelor::modules::rpcExecuteApis
