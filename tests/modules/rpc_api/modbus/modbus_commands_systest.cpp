// The Modbus master commands through the command ports, against the slave
// stand-in on 127.0.0.1.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sim/data_server_peer/data_server_peer.h"
#include "sim/modbus_slave/modbus_slave.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/modules/support/command_call.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// The slave listens on kPort. Nothing listens on kNobody, so a create aimed at it fails to
// connect.
constexpr int kPort = 1502;
constexpr int kNobody = 1503;

// The reply text before the echoed command, or what came instead.
std::string callOn(Client& client, const std::string& command, std::chrono::milliseconds timeout = kEventDeadline) {
  const std::string got = replyThroughEcho(client, command, timeout);
  // A reply without the echo comes back marked, so the failing comparison prints what arrived.
  if (!endsWithEcho(got, command)) return "no reply: " + got;
  return got.substr(0, got.size() - command.size() - 1);
}

class ModbusCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.setControlMode("tcp");
    peer_.start();
    // The slave is listening before any ModbusCreate can reach it.
    ASSERT_TRUE(slave_.start());
    ASSERT_TRUE(brevan_.waitForPorts()) << "ports 29999 and 30003 never listened";
    client_ = std::make_unique<Client>(29999);
    ASSERT_TRUE(client_->connected());
  }

  std::string call(const std::string& command) { return callOn(*client_, command); }
  // Each create targets the slave with third argument 1 and answers the new slot in braces.
  std::string create() { return call("ModbusCreate(127.0.0.1," + std::to_string(kPort) + ",1)"); }

  Brevan brevan_;
  zelor::sim::DataServerPeer peer_;
  zelor::sim::ModbusSlave slave_{"127.0.0.1", kPort};
  std::unique_ptr<Client> client_;
};

TEST_F(ModbusCommands, SlotsFillInOrderAndEmptyOnClose) {
  // Slots 0–3 are given out in order. A fifth create fails with -1 and slot -1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(create(), "0,{" + std::to_string(i) + "},");
  EXPECT_EQ(create(), "-1,{-1},");
  EXPECT_EQ(call("ModbusClose(1)"), "0,{},");
  // With slots 0, 2 and 3 still held, the freed slot 1 is the one given out.
  EXPECT_EQ(create(), "0,{1},");
  EXPECT_EQ(call("ModbusClose(1)"), "0,{},");
  // A second close of the same slot fails with -1.
  EXPECT_EQ(call("ModbusClose(1)"), "-1,{},");
}

// Arguments outside their documented ranges are refused with their codes,
// and the connection they named stays usable.
TEST_F(ModbusCommands, ClosesAndRegisterReadsRefuseBadArguments) {
  ASSERT_EQ(create(), "0,{0},");
  struct Case {
    const char* command;
    const char* reply;
  };
  const Case cases[] = {
      {"ModbusClose(4)", "-40001,{},"},  // indices are 0-3
      {"ModbusClose(5)", "-40001,{},"},
      {"ModbusClose(-1)", "-40001,{},"},
      {"ModbusClose(x)", "-30001,{},"},
      {"ModbusClose(1,2)", "-20000,{},"},
      {"GetHoldRegs(0,9000,17)", "-40003,{},"},  // at most 16 values
      {"GetInRegs(0,0,17)", "-40003,{},"},
      {"GetHoldRegs(0,0,9,U32)", "-40003,{},"},  // at most 8 of a wide type
      {"GetHoldRegs(0,0,9,F64)", "-40003,{},"},
      {"GetHoldRegs(0,0,0)", "-40003,{},"},
      {"GetInRegs(0,0,-1)", "-40003,{},"},
      {"GetHoldRegs(4,0,1)", "-1,{},"},
      {"GetHoldRegs(0,0)", "-20000,{},"},
  };
  // Every case is a refusal, yet slot 0 must stay open.
  for (const Case& c : cases) EXPECT_EQ(call(c.command), c.reply) << c.command;
  slave_.setHolding(15, 99);
  // A read of register 15 on slot 0 must still work after all the refused calls.
  EXPECT_EQ(call("GetHoldRegs(0,15,1)"), "0,{99},") << "the connection was lost";
}

TEST_F(ModbusCommands, CreateRefusesBadArgumentsWithoutUsingASlot) {
  const std::string p = std::to_string(kPort);
  struct Case {
    std::string command;
    std::string reply;
  };
  // Bad IPs, including a host name, are refused with -30001 and slot -1; the other refusals answer
  // empty braces. Port 65537 is past 16 bits (-40002), and the literal "p" is not a number
  // (-30002).
  const Case cases[] = {
      {"ModbusCreate(192.168.1.300,502,1)", "-30001,{-1},"},
      {"ModbusCreate(localhost,502,1)", "-30001,{-1},"},
      {"ModbusCreate(127.0.0.1," + p + ")", "-20000,{},"},
      {"ModbusCreate(127.0.0.1," + p + ",1,0,0)", "-20000,{},"},
      {"ModbusCreate(127.0.0.1," + p + ",5)", "-40003,{},"},
      {"ModbusCreate(127.0.0.1,65537,1)", "-40002,{},"},
      {"ModbusCreate(127.0.0.1,p,1)", "-30002,{},"},
      {"ModbusCreate(127.0.0.1," + p + ",1,2)", "-40004,{},"},
      {"ModbusCreate(127.0.0.1," + p + ",1,1)", "-1,{},"},
      {"ModbusCreate(127.0.0.1," + std::to_string(kNobody) + ",1)", "-1,{},"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command), c.reply) << c.command;
  // The final create still gets slot 0, so no refused or failed create kept a slot.
  EXPECT_EQ(create(), "0,{0},");
}

TEST_F(ModbusCommands, CoilsAndDiscreteInputs) {
  ASSERT_EQ(create(), "0,{0},");
  // Count 3 takes the next three values: 1, true and FALSE set coils 0, 1 and 2 to on, on and off.
  EXPECT_EQ(call("SetCoils(0,0,3,1,true,FALSE)"), "0,{},");
  EXPECT_TRUE(slave_.coil(0));
  EXPECT_TRUE(slave_.coil(1));
  EXPECT_FALSE(slave_.coil(2));
  EXPECT_EQ(call("GetCoils(0,0,3)"), "0,{1,1,0},");
  // Two values for a count of 3 is a wrong count.
  EXPECT_EQ(call("SetCoils(0,0,3,1,0)"), "-20000,{},");
  // "maybe" fails as the fifth argument with -40004.
  EXPECT_EQ(call("SetCoils(0,0,2,1,maybe)"), "-40004,{},");
  EXPECT_EQ(call("SetCoils(0,0)"), "-20000,{},");
  // A count at the top of the number range is a wrong count, not an overflow.
  EXPECT_EQ(call("SetCoils(0,0,9223372036854775807,1)"), "-20000,{},");
  EXPECT_EQ(call("SetHoldRegs(0,0,9223372036854775807,1)"), "-20000,{},");
  EXPECT_EQ(call("SetCoils(3,0,1,1)"), "-40001,{},");
  EXPECT_EQ(call("GetCoils(0,0,17)"), "-40003,{},");
  // 16 is the largest coil count. Coils 3–15 were never set and read 0.
  EXPECT_EQ(call("GetCoils(0,0,16)"), "0,{1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0},");
  EXPECT_EQ(call("GetCoils(3,0,1)"), "-40001,{},");
  EXPECT_EQ(call("GetCoils(7,0,1)"), "-40001,{},");
  EXPECT_EQ(call("GetCoils(0,x,1)"), "-30002,{},");
  EXPECT_EQ(call("GetCoils(0,0)"), "-20000,{},");
  slave_.setDiscreteInput(0, true);
  slave_.setDiscreteInput(2, true);
  // Discrete inputs 0 and 2, set on the slave, read back as 1,0,1.
  EXPECT_EQ(call("GetInBits(0,0,3)"), "0,{1,0,1},");
}

TEST_F(ModbusCommands, RegistersInEveryType) {
  ASSERT_EQ(create(), "0,{0},");
  // Plain registers take the integer part, clamped to 32 bits, then its low 16 bits: 1.5 gives 1,
  // and 70000 gives 70000 − 65536 = 4464.
  EXPECT_EQ(call("SetHoldRegs(0,10,2,1.5,70000)"), "0,{},");
  EXPECT_EQ(call("GetHoldRegs(0,10,2)"), "0,{1,4464},");
  // 305419896 is 0x12345678. U32 stores its low half 0x5678 in the first register and 0x1234 in
  // the next.
  EXPECT_EQ(call("SetHoldRegs(0,0,1,305419896,U32)"), "0,{},");
  EXPECT_EQ(slave_.holding(0), 0x5678);
  EXPECT_EQ(slave_.holding(1), 0x1234);
  EXPECT_EQ(call("GetHoldRegs(0,0,1,U32)"), "0,{305419896},");
  EXPECT_EQ(call("SetHoldRegs(0,20,1,1.5,F32)"), "0,{},");
  EXPECT_EQ(call("GetHoldRegs(0,20,1,F32)"), "0,{1.500000},");
  // F64 2.5 is 0x4004000000000000, written high word first into registers 30–33.
  EXPECT_EQ(call("SetHoldRegs(0,30,1,2.5,F64)"), "0,{},");
  EXPECT_EQ(slave_.holding(30), 0x4004);
  EXPECT_EQ(slave_.holding(31), 0);
  EXPECT_EQ(slave_.holding(33), 0);
  EXPECT_EQ(call("GetHoldRegs(0,30,1,F64)"), "0,{2.500000},");
  slave_.setHolding(40, 7);
  // -3 clamps to 0 and overwrites the 7. 1e12 clamps to 4294967295, whose low 16 bits are 65535.
  EXPECT_EQ(call("SetHoldRegs(0,40,1,-3)"), "0,{},");
  EXPECT_EQ(slave_.holding(40), 0);
  EXPECT_EQ(call("SetHoldRegs(0,40,1,1e12)"), "0,{},");
  EXPECT_EQ(slave_.holding(40), 65535);
  slave_.setHolding(15, 99);
  const std::string sixteen = call("GetHoldRegs(0,0,16)");
  // "0," and 15 between the values and "},".
  EXPECT_EQ(std::count(sixteen.begin(), sixteen.end(), ','), 17) << sixteen;
  EXPECT_NE(sixteen.find(",99}"), std::string::npos) << sixteen;
  // Eight F64 values span 32 registers, the most that is accepted.
  EXPECT_EQ(call("GetHoldRegs(0,0,8,F64)").substr(0, 3), "0,{") << "eight wide values are the most";
  slave_.setInput(5, 7);
  slave_.setInput(6, 8);
  EXPECT_EQ(call("GetInRegs(0,5,2)"), "0,{7,8},");
  EXPECT_EQ(call("GetHoldRegs(2,0,1)"), "-1,{},");
  EXPECT_EQ(call("SetHoldRegs(0,0,2,1)"), "-20000,{},");
  EXPECT_EQ(call("SetHoldRegs(2,0,1,1)"), "-40001,{},");
}

// An index, address, count or value that is a number only in part is
// refused and nothing is written: "x" is no slot 0, "1e1" no address 1, an
// address past 16 bits no smaller one, "abc" or "nan" no value 0.
TEST_F(ModbusCommands, NumbersAreTakenWholeOrRefusedAndNothingIsWritten) {
  ASSERT_EQ(create(), "0,{0},");
  // The presets sit where a partial or wrapped parse of the refused arguments would land: "x" and
  // "0x0" as 0, "1e1" as 1, 65536, 65546 and 65551 as 0, 10 and 15 modulo 65536, and -65535 as 1.
  // So any write that slipped through would change a preset.
  for (int a : {0, 1, 10, 15}) {
    slave_.setCoil(a, false);
    slave_.setHolding(a, 7);
  }
  struct Case {
    const char* command;
    const char* reply;
  };
  const Case cases[] = {
      {"SetCoils(x,0,1,1)", "-30001,{},"},
      {"SetCoils(0,1e1,1,1)", "-30002,{},"},
      {"SetCoils(0,0,1x,1)", "-30003,{},"},
      {"SetCoils(0,65536,1,1)", "-40002,{},"},
      {"SetCoils(0,-65535,1,1)", "-40002,{},"},
      {"SetHoldRegs(0x0,0,1,5)", "-30001,{},"},
      {"SetHoldRegs(0,0x10,1,5)", "-30002,{},"},
      {"SetHoldRegs(0,65546,1,5)", "-40002,{},"},
      {"SetHoldRegs(0,0,1,abc)", "-30004,{},"},
      {"SetHoldRegs(0,0,1,nan)", "-30004,{},"},
      {"SetHoldRegs(0,0,1,5x)", "-30004,{},"},
      {"SetHoldRegs(0,0,2,1,0x10,U32)", "-30005,{},"},
      {"GetHoldRegs(0,65551,1)", "-40002,{},"},
      {"GetInRegs(0,-1,1)", "-40002,{},"},
      {"GetCoils(0,65536,1)", "-40002,{},"},
      {"GetInBits(0,4294967296,1)", "-40002,{},"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command), c.reply) << c.command;
  // Every preset coil must still be off, and every preset register 7.
  for (int a : {0, 1, 10, 15}) {
    EXPECT_FALSE(slave_.coil(a)) << "coil " << a;
    EXPECT_EQ(slave_.holding(a), 7) << "register " << a;
  }
  // Zero however written.
  EXPECT_EQ(call("SetHoldRegs(-0,00,1,-0.0)"), "0,{},");
  EXPECT_EQ(slave_.holding(0), 0);
  EXPECT_EQ(call("SetCoils(00,-0,1,1)"), "0,{},");
  EXPECT_TRUE(slave_.coil(0));
  // Register 0 was just zeroed, while register 1 keeps its preset 7.
  EXPECT_EQ(call("GetHoldRegs(0,-0,2)"), "0,{0,7},");
}

TEST_F(ModbusCommands, AGoneOrSilentPeerFailsAndKeepsTheSlot) {
  ASSERT_EQ(create(), "0,{0},");
  // With the slave stopped, reads and writes on slot 0 fail with -1, but the slot is not freed.
  slave_.stop();
  EXPECT_EQ(call("GetCoils(0,0,3)"), "-1,{}");
  EXPECT_EQ(call("SetCoils(0,0,1,1)"), "-1, {},");
  EXPECT_EQ(call("GetHoldRegs(0,0,1)"), "-1,{},");
  EXPECT_EQ(call("SetHoldRegs(0,0,1,1)"), "-1,{},");
  EXPECT_EQ(call("ModbusClose(0)"), "0,{},");  // the slot stayed filled

  // The silent slave takes the connection but never answers. The read must still fail within 500
  // ms.
  slave_.setSilent(true);
  ASSERT_TRUE(slave_.start());
  ASSERT_EQ(create(), "0,{0},");
  const auto start = Clock::now();
  EXPECT_EQ(call("GetCoils(0,0,1)"), "-1,{}");
  EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_F(ModbusCommands, TwoPortsClosingAndReadingOneSlot) {
  Client other(30003);
  ASSERT_TRUE(other.connected());
  ASSERT_EQ(create(), "0,{0},");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::string badReply;
  // The reader on port 30003 reads slot 0 while the main thread closes and recreates it. A full
  // read, -40001 and -1 are the only answers allowed.
  std::thread reader([&] {
    while (!stop) {
      const std::string reply = callOn(other, "GetCoils(0,0,4)");
      if (reply != "0,{0,0,0,0}," && reply != "-40001,{}," && reply != "-1,{}") {
        // badReply is written by the reader and read only after join, which orders the two.
        badReply = reply;
        ++bad;
      }
    }
  });
  // A few hundred rounds: at thousands of new connections a second to one
  // port, a loopback connect now and then outlasts the 100 ms connect time-out.
  const auto end = Clock::now() + 2s;
  int rounds = 0;
  // Stops after 2 s or 300 rounds, whichever comes first. At least 6 rounds must complete, and
  // brevan must still be running.
  while (Clock::now() < end && rounds < 300) {
    const std::string closed = call("ModbusClose(0)");
    const std::string created = create();
    EXPECT_EQ(closed, "0,{},");
    EXPECT_EQ(created, "0,{0},");
    ++rounds;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0) << badReply;
  EXPECT_GT(rounds, 5);
  EXPECT_TRUE(brevan_.process().running());
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
