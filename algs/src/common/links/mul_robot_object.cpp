/*
 * Packs an ObjectData into Modbus slot registers and back. Each float travels bit for bit in two
 * 16-bit words, low half first, while attribute and available take one register each.
 */
#include "algs/src/common/links/mul_robot_object.h"

#include <cstring>

namespace MulRobotConveyor {

namespace {

void putFloat(float value, std::uint16_t (&words)[2]) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  // Low word first: 1.0f, bits 0x3F800000, gives words[0] = 0x0000 and words[1] = 0x3F80.
  words[0] = static_cast<std::uint16_t>(bits & 0xFFFFu);
  words[1] = static_cast<std::uint16_t>(bits >> 16);
}

float getFloat(const std::uint16_t (&words)[2]) {
  const std::uint32_t bits = static_cast<std::uint32_t>(words[0]) | (static_cast<std::uint32_t>(words[1]) << 16);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// A register holds 16 bits; the flag must stay nonzero however it was set.
std::uint8_t flagByte(std::uint16_t reg) { return reg > 0xFF ? 0xFF : static_cast<std::uint8_t>(reg); }

}  // namespace

SlotRegisters ToRegisters(const ObjectData& obj) {
  SlotRegisters regs{};
  putFloat(obj.x, regs.x);
  putFloat(obj.y, regs.y);
  putFloat(obj.r, regs.r);
  putFloat(obj.encCount, regs.encCount);
  regs.attribute = obj.attribute;
  regs.available = obj.available;
  return regs;
}

ObjectData FromRegisters(const SlotRegisters& regs) {
  ObjectData obj{};
  obj.x = getFloat(regs.x);
  obj.y = getFloat(regs.y);
  obj.r = getFloat(regs.r);
  obj.encCount = getFloat(regs.encCount);
  // Only the low 8 bits survive here (0x0102 becomes 0x02), whereas available goes through
  // flagByte, so 0x0100 becomes 0xFF rather than 0.
  obj.attribute = static_cast<std::uint8_t>(regs.attribute);
  obj.available = flagByte(regs.available);
  return obj;
}

}  // namespace MulRobotConveyor
