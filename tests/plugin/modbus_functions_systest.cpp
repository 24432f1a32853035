// The script's Modbus master in Debian's lua5.3 against a loopback slave.
#include <string>

#include <gtest/gtest.h>

#include "sim/modbus_slave/modbus_slave.h"
#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// The loopback slave's port for most tests; nothing listens on it in the unreachable test.
constexpr int kPort = 1502;

ProcessResult run(const std::string& body) { return runClean(kShowFlat, body); }

// Script prelude opening a connection to the slave; e and id stay local to the chunk and are used
// by the calls appended after it.
std::string connect() {
  return "local e, id = ModbusCreate('127.0.0.1', " + std::to_string(kPort) + ", 1)\nshow('create', e, id)\n";
}

// ModbusCreate returns an error code and a slot id after the result count 2: the first two opens
// succeed as slots 0 and 1, a third returns error 1 with id 2, and closing slot 0 frees it for the
// next open.
TEST(PluginModbus, ConnectionsTakeTheTwoSlots) {
  FakeRequestService fake;
  sim::ModbusSlave slave("127.0.0.1", 502);
  ASSERT_TRUE(slave.start());
  const ProcessResult r = run(
      "show('a', ModbusCreate())\nshow('b', ModbusCreate())\nshow('c', ModbusCreate())\n"
      "show('close', ModbusClose(0))\nshow('d', ModbusCreate())\nshow('e', ModbusCreate())\n"
      "show('bad', ModbusClose(7))\nshow('f', ModbusCreate())\n");
  EXPECT_EQ(line(r.out, "a"), "2 0 0");
  EXPECT_EQ(line(r.out, "b"), "2 0 1");
  EXPECT_EQ(line(r.out, "c"), "2 1 2");
  EXPECT_EQ(line(r.out, "close"), "0");
  EXPECT_EQ(line(r.out, "d"), "2 0 0");
  EXPECT_EQ(line(r.out, "e"), "2 1 2");
  EXPECT_EQ(line(r.out, "bad"), "0");
  EXPECT_EQ(line(r.out, "f"), "2 1 2") << "a close of no slot changes nothing";
}

// No slave listens on kPort here: connecting gives error 3 with id 0, and port 70000 is refused
// with error 2.
TEST(PluginModbus, UnreachableSlaveIsErrorThree) {
  FakeRequestService fake;
  const ProcessResult r = run(connect() + "show('again', ModbusCreate('127.0.0.1', " + std::to_string(kPort) +
                              "))\nshow('port', ModbusCreate('127.0.0.1', 70000))\n");
  EXPECT_EQ(line(r.out, "create"), "2 3 0");
  EXPECT_EQ(line(r.out, "again"), "2 3 0") << "a failed connect leaves its slot free";
  EXPECT_EQ(line(r.out, "port"), "2 2 0");
}

// Coils 5 to 7 are written from {1, 0, 1} and read back with coil 8 still off; discrete inputs 20
// and 22 are set on the slave first.
TEST(PluginModbus, BitsRoundTrip) {
  FakeRequestService fake;
  sim::ModbusSlave slave("127.0.0.1", kPort);
  ASSERT_TRUE(slave.start());
  slave.setDiscreteInput(20, true);
  slave.setDiscreteInput(22, true);
  const ProcessResult r = run(connect() +
                              "show('set', SetCoils(id, 5, 3, {1, 0, 1}))\n"
                              "show('coils', GetCoils(id, 5, 4))\n"
                              "show('in', GetInBits(id, 20, 3))\n"
                              "show('notable', SetCoils(id, 5, 1, 1))\n"
                              "show('notnum', SetCoils(id, 5, 2, {1, 'x'}))\n");
  EXPECT_EQ(line(r.out, "create"), "2 0 0");
  EXPECT_EQ(line(r.out, "set"), "0");
  EXPECT_TRUE(slave.coil(5));
  EXPECT_FALSE(slave.coil(6));
  EXPECT_TRUE(slave.coil(7));
  // Bits come back as floats in a table, after a result count of 1.
  EXPECT_EQ(line(r.out, "coils"), "1 {1.0,0.0,1.0,0.0}");
  EXPECT_EQ(line(r.out, "in"), "1 {1.0,0.0,1.0}");
  EXPECT_EQ(line(r.out, "notable"), "0");
  EXPECT_EQ(line(r.out, "notnum"), "0");
  // Refused writes return 0, and coil 6 staying off shows that the table with a string wrote
  // nothing.
  EXPECT_FALSE(slave.coil(6)) << "nothing written from a table with a non-number";
}

// Values are read and written per type name: U16 by default and for an unknown name, U32 and F32
// over two registers, F64 over four.
TEST(PluginModbus, RegistersRoundTripByType) {
  FakeRequestService fake;
  sim::ModbusSlave slave("127.0.0.1", kPort);
  ASSERT_TRUE(slave.start());
  // The slave holds 0, 0, 0, 0xF03F in registers 30 to 33, which the F64 read must give as 1.0.
  const std::uint16_t f64[4] = {0, 0, 0, 0xF03F};
  for (int i = 0; i < 4; ++i) slave.setHolding(30 + i, f64[i]);
  slave.setHolding(40, 0x5678);
  slave.setHolding(41, 0x1234);
  slave.setInput(7, 65535);
  slave.setInput(8, 3);
  const ProcessResult r = run(connect() +
                              "SetHoldRegs(id, 0, 2, {17, 65535})\n"
                              "show('u16', GetHoldRegs(id, 0, 2))\n"
                              "show('unknown', GetHoldRegs(id, 0, 2, 'X'))\n"
                              "SetHoldRegs(id, 2, 1, {305419896}, 'U32')\n"
                              "show('u32', GetHoldRegs(id, 2, 1, 'U32'))\n"
                              "SetHoldRegs(id, 4, 2, {1.5, -2.25}, 'F32')\n"
                              "show('f32', GetHoldRegs(id, 4, 2, 'F32'))\n"
                              "show('f64', GetHoldRegs(id, 30, 1, 'F64'))\n"
                              "SetHoldRegs(id, 10, 1, {1.0}, 'F64')\n"
                              "show('u32b', GetHoldRegs(id, 40, 1, 'U32'))\n"
                              "show('f64x2', GetHoldRegs(id, 30, 2, 'F64'))\n"
                              "show('inregs', GetInRegs(id, 7, 2))\n"
                              "show('in4', GetInRegs(id, 7, 2, {}))\n"
                              "show('hold4', GetHoldRegs(id, 0, 1, {}))\n");
  EXPECT_EQ(line(r.out, "u16"), "1 {17.0,65535.0}");
  EXPECT_EQ(line(r.out, "unknown"), "1 {17.0,65535.0}");
  // 305419896 is 0x12345678, written low word first: 0x5678 into register 2 and 0x1234 into 3.
  EXPECT_EQ(slave.holding(2), 0x5678);
  EXPECT_EQ(slave.holding(3), 0x1234);
  EXPECT_EQ(line(r.out, "u32"), "1 {305419896.0}");
  EXPECT_EQ(line(r.out, "f32"), "1 {1.5,-2.25}");
  EXPECT_EQ(line(r.out, "f64"), "1 {1.0}");
  const std::uint16_t written[4] = {0, 0, 0, 0x3FF0};
  // Writing 1.0 as F64 at register 10 leaves 0, 0, 0, 0x3FF0 in registers 10 to 13.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slave.holding(10 + i), written[i]) << i;
  EXPECT_EQ(line(r.out, "u32b"), "1 {305419896.0}");
  // Two F64 values span registers 30 to 37; the second four are zero, so the second value is 0.
  EXPECT_EQ(line(r.out, "f64x2"), "1 {1.0,0.0}") << "eight registers, two values";
  // 65535 in an input register reads as 65535, not as a negative number.
  EXPECT_EQ(line(r.out, "inregs"), "1 {65535.0,3.0}");
  // GetInRegs with a table as its type is refused with 0, while GetHoldRegs reads the same as U16.
  EXPECT_EQ(line(r.out, "in4"), "0");
  EXPECT_EQ(line(r.out, "hold4"), "1 {17.0}") << "a non-text type of GetHoldRegs reads as U16";
}

// Each refused call is followed by a read of register 0; every read must still return 9, and the
// slave's request count must grow only by those reads.
TEST(PluginModbus, RefusedTransfersSendNothingAndKeepTheConnection) {
  FakeRequestService fake;
  sim::ModbusSlave slave("127.0.0.1", kPort);
  ASSERT_TRUE(slave.start());
  slave.setHolding(0, 9);
  // The refused counts sit past the Modbus per-request maxima of 125 registers or 2000 bits to
  // read and 123 registers or 1968 coils to write, counted in registers for wide types (32 F64 are
  // 128, 63 U32 are 126); bad ids, zero or negative counts, fractional or text addresses and a
  // non-table value are refused too.
  const char* calls[] = {"GetHoldRegs(5, 0, 1)",      "GetHoldRegs(id, 0, 0)",        "GetHoldRegs(id, 0, -1)",
                         "GetHoldRegs(id, 0, 126)",   "GetHoldRegs(id, 0, 32, 'F64')", "GetInRegs(id, 0, 63, 'U32')",
                         "GetCoils(id, 0, 2001)",     "GetInBits(id, 0, 0)",           "GetCoils(-1, 0, 1)",
                         "SetCoils(id, 0, 1969, {})", "SetHoldRegs(id, 0, 124, {})",   "SetHoldRegs(id, 0, 31, {}, 'F64')",
                         "GetCoils(id, 0.5, 1)",      "GetHoldRegs(id, 'a', 1)",       "SetHoldRegs(id, 0, 1, 5)"};
  std::string body = connect();
  int i = 0;
  for (const char* call : calls) {
    body += "show('r" + std::to_string(i) + "', " + call + ")\n";
    body += "show('k" + std::to_string(i++) + "', GetHoldRegs(id, 0, 1))\n";
  }
  // Counted before the script starts; the difference must be exactly the i checking reads.
  const long before = slave.requests();
  const ProcessResult r = run(body);
  for (int k = 0; k < i; ++k) {
    EXPECT_EQ(line(r.out, "r" + std::to_string(k)), "0") << calls[k];
    EXPECT_EQ(line(r.out, "k" + std::to_string(k)), "1 {9.0}") << "after " << calls[k];
  }
  EXPECT_EQ(slave.requests() - before, i) << "only the checking reads reached the slave";
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
