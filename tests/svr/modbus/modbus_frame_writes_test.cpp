// Which Modbus TCP requests write into a watched range of holding registers:
// each writing function, at the range's edges, and requests too short for
// their function.
#include "svr/quillon/modbus/modbus_frame_writes.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

using modbus_frame::applyHoldingWrites;
using modbus_frame::writesHoldingRegisters;

// MBAP header (transaction 1, protocol 0, length, unit 1) and the PDU.
std::vector<std::uint8_t> adu(std::vector<std::uint8_t> pdu) {
  // The MBAP length field counts the unit byte plus the PDU, so a five-byte PDU gives 6; it is
  // kept in the low byte only, which holds for PDUs under 255 bytes.
  const auto length = static_cast<std::uint8_t>(pdu.size() + 1);
  // Transaction 0x0001, protocol 0x0000, length high byte 0, length low byte, then unit 1.
  std::vector<std::uint8_t> frame = {0, 1, 0, 0, 0, length, 1};
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  return frame;
}
// Big-endian halves of a register address, as Modbus sends them: 1314 is 0x0522, so hi gives 0x05
// and lo gives 0x22.
std::uint8_t hi(int v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t lo(int v) { return static_cast<std::uint8_t>(v & 0xff); }

struct Case {
  const char* what;
  std::vector<std::uint8_t> frame;
  bool writes;
};

TEST(ModbusFrameWrites, NamesTheRequestsThatWriteTheWatchedRegisters) {
  constexpr int kFirst = 1314;
  constexpr int kLast = 1321;
  // The watched range is inclusive. Function 0x10 at 1310 with count 5 covers 1310..1314 and so
  // reaches kFirst, while count 4 stops at 1313. Function 0x17 carries a read range and then a
  // write range, and only the write range counts. A frame whose PDU stops before the fields its
  // function needs never writes.
  const std::vector<Case> cases = {
      {"write single, first", adu({0x06, hi(1314), lo(1314), 0, 1}), true},
      {"write single, last", adu({0x06, hi(1321), lo(1321), 0, 0}), true},
      {"write single, below", adu({0x06, hi(1313), lo(1313), 0, 1}), false},
      {"write single, above", adu({0x06, hi(1322), lo(1322), 0, 1}), false},
      {"write multiple, ending on first", adu({0x10, hi(1310), lo(1310), 0, 5, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), true},
      {"write multiple, ending before", adu({0x10, hi(1310), lo(1310), 0, 4, 8, 0, 0, 0, 0, 0, 0, 0, 1}), false},
      {"write multiple, from last", adu({0x10, hi(1321), lo(1321), 0, 2, 4, 0, 0, 0, 1}), true},
      {"mask write", adu({0x16, hi(1316), lo(1316), 0, 0, 0, 1}), true},
      {"read/write, writing inside", adu({0x17, 0, 0, 0, 1, hi(1318), lo(1318), 0, 1, 2, 0, 1}), true},
      {"read/write, reading inside only", adu({0x17, hi(1314), lo(1314), 0, 8, 0, 9, 0, 1, 2, 0, 1}), false},
      {"read holding registers", adu({0x03, hi(1314), lo(1314), 0, 8}), false},
      {"write coil", adu({0x05, hi(1314), lo(1314), 0xff, 0}), false},
      {"write single, cut short", adu({0x06, hi(1314)}), false},
      {"write multiple, cut short", adu({0x10, hi(1314), lo(1314), 0}), false},
      {"read/write, cut short", adu({0x17, 0, 0, 0, 1, hi(1318), lo(1318), 0}), false},
      {"header only", {0, 1, 0, 0, 0, 1, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writesHoldingRegisters(c.frame.data(), c.frame.size(), kFirst, kLast), c.writes) << c.what;
  }
  // A null frame is refused even when it claims 12 bytes.
  EXPECT_FALSE(writesHoldingRegisters(nullptr, 12, kFirst, kLast));
}

// The values a request leaves in the watched registers 1314..1317, from
// 0, 1, 0, 7 before it.
TEST(ModbusFrameWrites, TellsTheValuesARequestLeavesInTheWatchedRegisters) {
  struct Values {
    const char* what;
    std::vector<std::uint8_t> frame;
    std::vector<std::uint16_t> after;
  };
  // The image indexes 0..3 stand for 1314..1317. Writing 9, 2, 0 from 1313 drops the 9, so 1314
  // becomes 2 and 1315 becomes 0. Mask write leaves (current AND and) OR (or AND NOT and), so 7
  // with and 0xfffe gives 6. A byte count of 4 with only 2 data bytes leaves every register as it
  // was.
  const std::vector<Values> cases = {
      {"write single", adu({0x06, hi(1314), lo(1314), 0, 1}), {1, 1, 0, 7}},
      {"write single, outside", adu({0x06, hi(1318), lo(1318), 0, 1}), {0, 1, 0, 7}},
      {"write multiple across the first", adu({0x10, hi(1313), lo(1313), 0, 3, 6, 0, 9, 0, 2, 0, 0}), {2, 0, 0, 7}},
      {"write multiple past the last", adu({0x10, hi(1317), lo(1317), 0, 2, 4, 0, 0, 0, 5}), {0, 1, 0, 0}},
      {"write multiple, data cut short", adu({0x10, hi(1314), lo(1314), 0, 2, 4, 0, 3}), {0, 1, 0, 7}},
      {"mask write: and 0, or 4", adu({0x16, hi(1316), lo(1316), 0, 0, 0, 4}), {0, 1, 4, 7}},
      {"mask write keeping bits: and 0xfffe, or 0", adu({0x16, hi(1317), lo(1317), 0xff, 0xfe, 0, 0}), {0, 1, 0, 6}},
      {"read/write, writing inside", adu({0x17, 0, 0, 0, 1, hi(1315), lo(1315), 0, 2, 4, 0, 0, 0, 3}), {0, 0, 3, 7}},
      {"read holding registers", adu({0x03, hi(1314), lo(1314), 0, 4}), {0, 1, 0, 7}},
  };
  for (const Values& c : cases) {
    // Each case starts again from 0, 1, 0, 7 so that no earlier case's writes carry over.
    std::vector<std::uint16_t> image = {0, 1, 0, 7};
    applyHoldingWrites(c.frame.data(), c.frame.size(), 1314, 1317, image.data());
    EXPECT_EQ(image, c.after) << c.what;
  }
}

}  // namespace ZELOR_TEST_UNIT

namespace ZELOR_TEST_UNIT {

// Which requests write the stop coil, and what they write: the latch of the
// remote stop takes every such write, however soon the next one follows.
TEST(ModbusFrameWrites, NamesTheCoilWritesAndTheirValue) {
  // Here the PDU is passed alone, without an MBAP header; value is checked only when the request
  // writes the coil.
  struct CoilCase {
    const char* what;
    std::vector<std::uint8_t> pdu;
    bool writes;
    int value;
  };
  constexpr int kCoil = 25;
  // Function 0x05 writes only with 0xff00 (on) or 0x0000 (off). Function 0x0f packs coils from the
  // low bit of each byte. From 25, bit 0 of 0b101 gives 1; from 24, coil 25 is bit 1, so 0. From
  // 16 with count 12, coil 25 is bit 9, which is bit 1 of the second byte 0b10, so 1. Twelve coils
  // need two data bytes, so a byte count of 1 or a missing byte refuses the request.
  const std::vector<CoilCase> cases = {
      {"write coil on", {0x05, 0, 25, 0xff, 0}, true, 1},
      {"write coil off", {0x05, 0, 25, 0, 0}, true, 0},
      {"write coil, another coil", {0x05, 0, 24, 0xff, 0}, false, 0},
      {"write coil, a value that is neither", {0x05, 0, 25, 0x12, 0x34}, false, 0},
      {"write coil, cut short", {0x05, 0, 25, 0xff}, false, 0},
      {"write coils, first bit", {0x0f, 0, 25, 0, 3, 1, 0b101}, true, 1},
      {"write coils, middle bit", {0x0f, 0, 24, 0, 3, 1, 0b101}, true, 0},
      {"write coils, second byte", {0x0f, 0, 16, 0, 12, 2, 0, 0b10}, true, 1},
      {"write coils, ending before", {0x0f, 0, 20, 0, 5, 1, 0xff}, false, 0},
      {"write coils, data shorter than its count", {0x0f, 0, 16, 0, 12, 2, 0}, false, 0},
      {"write coils, byte count below the count", {0x0f, 0, 16, 0, 12, 1, 0xff}, false, 0},
      {"write holding register", {0x06, 0, 25, 0, 1}, false, 0},
  };
  for (const CoilCase& c : cases) {
    // Starting at -1 means a call that reports a write but sets nothing shows up as a mismatch.
    int value = -1;
    EXPECT_EQ(modbus_frame::writesCoil(c.pdu.data(), c.pdu.size(), kCoil, value), c.writes) << c.what;
    if (c.writes) {
      EXPECT_EQ(value, c.value) << c.what;
    }
  }
  int value = -1;
  // A null PDU of zero length is not a coil write.
  EXPECT_FALSE(modbus_frame::writesCoil(nullptr, 0, kCoil, value));
}

}  // namespace ZELOR_TEST_UNIT
