// The Modbus slave stand-in answers a real libmodbus master, keeps its tables
// across a stop, and makes transfers fail while stopped.
#include <modbus.h>

#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include "sim/modbus_slave/modbus_slave.h"

namespace ZELOR_TEST_UNIT {

// Opens a TCP master on the loopback address, or returns nullptr after freeing the context if the
// connection fails. Callers assert that the result is not null.
modbus_t* connectMaster(int port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  // 0 s plus 200000 µs gives a 200 ms response timeout, so requests to a stopped or silent slave
  // fail quickly.
  modbus_set_response_timeout(ctx, 0, 200000);
  if (modbus_connect(ctx) != 0) {
    modbus_free(ctx);
    return nullptr;
  }
  return ctx;
}

TEST(ModbusSlaveStandIn, ServesTwoMastersAndKeepsValues) {
  zelor::sim::ModbusSlave slave("127.0.0.1", 502);
  ASSERT_TRUE(slave.start());
  modbus_t* a = connectMaster(502);
  modbus_t* b = connectMaster(502);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  const uint16_t values[2] = {0x1234, 0xBEEF};
  // Writing registers 2009 and 2010 through master a and reading them through master b shows that
  // both connections share one table. holding(2010) checks the second value from the slave's side.
  ASSERT_EQ(modbus_write_registers(a, 2009, 2, values), 2);
  uint16_t back[2] = {};
  ASSERT_EQ(modbus_read_registers(b, 2009, 2, back), 2);
  EXPECT_EQ(back[0], 0x1234);
  EXPECT_EQ(back[1], 0xBEEF);
  EXPECT_EQ(slave.holding(2010), 0xBEEF);

  // Values set on the slave side are what the masters read back: coil 7 and input register 3.
  slave.setCoil(7, true);
  uint8_t bit = 0;
  ASSERT_EQ(modbus_read_bits(a, 7, 1, &bit), 1);
  EXPECT_EQ(bit, 1);
  slave.setInput(3, 99);
  uint16_t in = 0;
  ASSERT_EQ(modbus_read_input_registers(b, 3, 1, &in), 1);
  EXPECT_EQ(in, 99);

  slave.stop();
  // After stop() the open connection no longer gets an answer, so the read returns -1.
  EXPECT_EQ(modbus_read_registers(a, 2009, 2, back), -1);
  modbus_close(a);
  modbus_free(a);
  modbus_close(b);
  modbus_free(b);

  ASSERT_TRUE(slave.start());
  modbus_t* c = connectMaster(502);
  ASSERT_NE(c, nullptr);
  // After a restart, a new master still reads the value written before the stop.
  ASSERT_EQ(modbus_read_registers(c, 2009, 2, back), 2);
  EXPECT_EQ(back[1], 0xBEEF);
  modbus_close(c);
  modbus_free(c);
}

TEST(ModbusSlaveStandIn, SilentNeverAnswersAndADelayHoldsEachAnswer) {
  using Clock = std::chrono::steady_clock;
  zelor::sim::ModbusSlave slave("127.0.0.1", 502);
  // Silent mode accepts connections but never answers. The read times out after 200 ms with
  // ETIMEDOUT, and requests() stays 0.
  slave.setSilent(true);
  ASSERT_TRUE(slave.start());
  modbus_t* master = connectMaster(502);
  ASSERT_NE(master, nullptr);  // connections are still accepted
  uint16_t value = 0;
  EXPECT_EQ(modbus_read_registers(master, 0, 1, &value), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(slave.requests(), 0);
  modbus_close(master);
  modbus_free(master);

  slave.setSilent(false);
  slave.setAnswerDelay(std::chrono::milliseconds(100));
  master = connectMaster(502);
  ASSERT_NE(master, nullptr);
  // The timeout is raised to 1 s, well above the 100 ms answer delay, so the delayed read
  // succeeds. The elapsed time is checked to be at least that delay.
  modbus_set_response_timeout(master, 1, 0);
  const auto start = Clock::now();
  EXPECT_EQ(modbus_read_registers(master, 0, 1, &value), 1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  modbus_close(master);
  modbus_free(master);
}

}  // namespace ZELOR_TEST_UNIT
