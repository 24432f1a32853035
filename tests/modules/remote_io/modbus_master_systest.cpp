// ModbusMaster's register operations against the slave stand-in.
#include <chrono>
#include <cstdint>
#include <future>

#include <gtest/gtest.h>

#include "tests/harness/deadlines.h"
#include "sim/modbus_slave/modbus_slave.h"
#include "modules/remote_io/modbus_master.h"

namespace zelor::modules::router {
namespace ZELOR_TEST_UNIT {

constexpr int kPort = 1502;

TEST(ModbusMasterOps, FloatsTravelByteSwappedLowHalfFirst) {
  zelor::sim::ModbusSlave slave("127.0.0.1", kPort);
  ASSERT_TRUE(slave.start());
  ModbusMaster master;
  ASSERT_TRUE(master.Start("127.0.0.1", kPort, 1));
  EXPECT_EQ(master.IsOnline(), 1);

  // 1.5f is 0x3FC00000 under IEEE 754: the low half 0x0000 goes to register 10, and the high half
  // 0x3FC0, with its two bytes swapped to 0xC03F, goes to register 11.
  EXPECT_EQ(master.WriteFloat(10, 1.5f), 0);
  EXPECT_EQ(slave.holding(10), 0x0000);
  EXPECT_EQ(slave.holding(11), 0xC03F);

  slave.setInput(20, 0x0000);
  slave.setInput(21, 0xC03F);
  float value = 0;
  // The result 2 counts the registers that hold the float; reading the same two words back gives
  // 1.5f again.
  EXPECT_EQ(master.ReadInputRegToFloat(20, value), 2);
  EXPECT_EQ(value, 1.5f);

  // WriteReg is expected to return the value it wrote, 77 here, while the multi-register calls
  // below return counts.
  EXPECT_EQ(master.WriteReg(5, 77), 77);
  std::uint16_t registers[2] = {};
  EXPECT_EQ(master.ReadRegs(5, 2, registers), 2);
  EXPECT_EQ(registers[0], 77);
  const std::uint16_t written[2] = {9, 8};
  EXPECT_EQ(master.WriteRegs(30, 2, written), 2);
  EXPECT_EQ(slave.holding(31), 8);
  std::uint16_t one = 0;
  slave.setInput(3, 4242);
  EXPECT_EQ(master.ReadInputReg(3, one), 1);
  EXPECT_EQ(one, 4242);

  slave.setCoil(2, true);
  std::uint8_t coils[3] = {};
  // The read starts at coil 1, so coil 2, set on the slave, lands in coils[1].
  EXPECT_EQ(master.readCoils(1, 3, coils), 3);
  EXPECT_EQ(coils[1], 1);

  slave.stop();
  // With the slave stopped, ReadRegs is expected to give 65535 in place of a register count.
  EXPECT_EQ(master.ReadRegs(5, 1, registers), 65535);
}

TEST(ModbusMasterOps, WithoutAConnectionNothingIsSent) {
  ModbusMaster master;
  // No slave listens on the port yet, so the connection is refused and the master stays offline.
  EXPECT_FALSE(master.Start("127.0.0.1", kPort, 1));  // refused
  EXPECT_EQ(master.IsOnline(), 0);
  std::uint16_t registers[1] = {};
  std::uint8_t bits[1] = {};
  float value = 0;
  // Without a connection ReadRegs is expected to answer 0, while the float and bit calls answer
  // -1.
  EXPECT_EQ(master.ReadRegs(0, 1, registers), 0);
  EXPECT_EQ(master.ReadInputRegToFloat(0, value), -1);
  EXPECT_EQ(master.WriteFloat(0, 1.0f), -1);
  EXPECT_EQ(master.readInputBits(0, 1, bits), -1);
  EXPECT_EQ(master.writeCoils(0, 1, bits), -1);

  zelor::sim::ModbusSlave slave("127.0.0.1", kPort);
  ASSERT_TRUE(slave.start());
  ASSERT_TRUE(master.Start("127.0.0.1", kPort, 1));
  // Marking the master offline refuses transfers even though the slave is up; a new Start connects
  // again, and writeCoils then returns its count of 1.
  master.UpdateOnline(false);
  EXPECT_EQ(master.IsOnline(), 0);
  EXPECT_EQ(master.writeCoils(0, 1, bits), -1);
  EXPECT_TRUE(master.Start("127.0.0.1", kPort, 1));
  EXPECT_EQ(master.writeCoils(0, 1, bits), 1);
}

TEST(ModbusMasterOps, TransfersOnABrokenConnectionFailAtOnce) {
  using namespace std::chrono_literals;
  zelor::sim::ModbusSlave slave("127.0.0.1", kPort);
  ASSERT_TRUE(slave.start());
  ModbusMaster master;
  ASSERT_TRUE(master.Start("127.0.0.1", kPort, 1));
  slave.stop();
  // Both loops may use a device between a failed transfer and its going
  // offline: none of these transfers may wait for the device to return.
  auto transfers = std::async(std::launch::async, [&] {
    std::uint8_t bits[4] = {};
    int failed = 0;
    for (int i = 0; i < 3; ++i) {
      failed += master.readInputBits(0, 4, bits) == -1;
      failed += master.writeCoils(0, 4, bits) == -1;
    }
    return failed;
  });
  // The bounded wait turns a transfer that keeps retrying into a failed expectation instead of a
  // hung test.
  const bool returned = transfers.wait_for(zelor::test::kEventDeadline) == std::future_status::ready;
  if (!returned) {
    ASSERT_TRUE(slave.start());  // lets a retrying transfer end
  }
  EXPECT_TRUE(returned) << "a transfer waited for the device to come back";
  // get() blocks until the task ends; when the wait timed out, the restarted slave is what lets it
  // end.
  const int failed = transfers.get();
  if (returned) {
    // Six failures: three rounds of one read and one write, each returning -1.
    EXPECT_EQ(failed, 6);
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules::router
