// The Modbus TCP slave on port 502 serves the status memory itself: what a
// master writes another process reads there and the other way round; several
// masters at once; out-of-range reads get the library's exception; the table
// accessors and the project number act on the same windows.
#include "svr/quillon/modbus/modbus_srv.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/wait_for.h"

#include "lib/common/ipc/robot_map.h"
#include "tests/clients/modbus_master.h"
#include "tests/harness/status_peer.h"
#include "tests/harness/stdout_capture.h"

using namespace std::chrono_literals;
using zelor::test::ModbusMaster;
using zelor::test::StatusPeer;

namespace ZELOR_TEST_UNIT {

// The slave lives as long as the test process, like the data server's.
ModbusSrv& startTcpSlave() {
  // The lambda runs once, on the first call, and the slave is never deleted, so every test in this
  // file shares one slave and one listening port. init() is the step that slaveWithoutTables
  // leaves out, and the accessor cases below show that without it there are no tables.
  static ModbusSrv* slave = [] {
    stModbusConf conf{1, "tcp"};
    auto* s = new ModbusSrv(conf);
    s->init();
    return s;
  }();
  return *slave;
}

ModbusSrv& slaveWithoutTables() {
  // Constructed but never init()ed, so its accessors run with no tables. The "without" column at
  // 231 and the GetRemoteCtrlStatus lines at 389 record what that gives.
  static ModbusSrv* slave = new ModbusSrv(stModbusConf{1, "tcp"});
  return *slave;
}

// Reads input register n straight from the shared memory at robot_map::inputRegister(n), in host
// byte order. memcpy avoids an unaligned 16-bit load from the byte map.
std::uint16_t input(int n) {
  std::uint16_t v;
  std::memcpy(&v, robotMap::instance().entry() + robot_map::inputRegister(n), sizeof v);
  return v;
}

// Coils and discrete inputs take one byte each in the map, so a single byte at an absolute offset
// is one bit's state.
std::uint8_t byteAt(std::size_t offset) { return static_cast<std::uint8_t>(robotMap::instance().entry()[offset]); }

TEST(ModbusSrvTcp, MastersAndOtherProcessesShareTheFourTables) {
  StatusPeer peer;
  startTcpSlave();
  ModbusMaster master;
  ASSERT_TRUE(master.connected());
  // attach() returns 0 once the peer has the status memory, and every peer read and write below
  // depends on it.
  ASSERT_EQ(peer.attach(), 0);

  // Master writes, another process reads the memory.
  ASSERT_EQ(modbus_write_register(master.ctx(), 1300, 0xBEEF), 1);
  // The offset is spelled out as a literal plus 2600, that is 1300 registers of two bytes each, so
  // this check does not move with robot_map if the layout changes.
  EXPECT_EQ(peer.read16(564288 + 2600), 0xBEEF);
  // Coil 9999 is the last of the 10000 entries, and its byte sits at kCoils + 9999.
  ASSERT_EQ(modbus_write_bit(master.ctx(), 9999, 1), 1);
  EXPECT_EQ(peer.read8(robot_map::kCoils + 9999), 1);

  // Another process writes, the master reads.
  struct Case {
    // Only the first character matters to the loop: 'c', 'd', 'i' or anything else picks the
    // table.
    const char* table;
    std::size_t offset;
    // Address as the master sends it, while offset is the same entry's byte position in the
    // memory.
    int address;
    std::uint16_t value;
  } cases[] = {
      {"coil", robot_map::kCoils + 123, 123, 1},
      {"discrete input", robot_map::kDiscreteInputs + 4567, 4567, 1},
      {"input register", robot_map::inputRegister(8765), 8765, 0x1234},
      {"holding register", robot_map::holdingRegister(2009), 2009, 0xA55A},
  };
  // Each case has the peer store the value and then the master read one entry back. Bits are
  // stored as one byte, so the value is narrowed to 8 bits for coils and discrete inputs.
  for (const Case& c : cases) {
    std::uint16_t reg = 0;
    std::uint8_t bit = 0;
    int n = -1;
    if (c.table[0] == 'c') {
      peer.write8(c.offset, static_cast<std::uint8_t>(c.value));
      n = modbus_read_bits(master.ctx(), c.address, 1, &bit);
      // The bit is widened into reg so that the single check at 106 covers both bit and register
      // tables.
      reg = bit;
    } else if (c.table[0] == 'd') {
      peer.write8(c.offset, static_cast<std::uint8_t>(c.value));
      n = modbus_read_input_bits(master.ctx(), c.address, 1, &bit);
      reg = bit;
    } else if (c.table[0] == 'i') {
      peer.write16(c.offset, c.value);
      n = modbus_read_input_registers(master.ctx(), c.address, 1, &reg);
    } else {
      peer.write16(c.offset, c.value);
      n = modbus_read_registers(master.ctx(), c.address, 1, &reg);
    }
    // libmodbus returns the number of entries read, here 1, or -1 with errno set.
    EXPECT_EQ(n, 1) << c.table;
    EXPECT_EQ(reg, c.value) << c.table;
  }
}

TEST(ModbusSrvTcp, ManyMastersAtOnceAndOneLeavingDisturbsNoOther) {
  // Captures stdout for the slave's connection log line, which is checked at 155.
  zelor::test::StdoutCapture out;
  startTcpSlave();
  ModbusMaster a;
  ModbusMaster b;
  ASSERT_TRUE(a.connected());
  ASSERT_TRUE(b.connected());
  std::atomic<bool> polling{true};
  std::atomic<int> answered{0};
  std::atomic<int> failed{0};
  // Master b polls holding registers 0..9 without pause while a reads, leaves, and a raw socket
  // dies mid-frame. Every read that does not return all 10 counts as failed.
  std::thread poller([&] {
    while (polling) {
      std::uint16_t v[10];
      (modbus_read_registers(b.ctx(), 0, 10, v) == 10 ? answered : failed)++;
    }
  });
  for (int i = 0; i < 50; ++i) {
    std::uint16_t v[10];
    EXPECT_EQ(modbus_read_input_registers(a.ctx(), 100, 10, v), 10);
  }
  // A leaves cleanly, while the raw socket below leaves abruptly, so both kinds of departure are
  // covered while b polls.
  a.disconnect();
  // A connection dropped without a word, mid-request.
  {
    const int raw = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(502);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Three bytes of the seven-byte MBAP header: the transaction id and half the protocol id. The
    // slave is left holding an unfinished header when the socket closes. MSG_NOSIGNAL keeps a
    // broken pipe from raising SIGPIPE.
    const std::uint8_t half[] = {0x00, 0x01, 0x00};
    ASSERT_EQ(send(raw, half, sizeof half, MSG_NOSIGNAL), 3);
    close(raw);
  }
  // Snapshot, so that the wait counts only answers given after the drop. More than ten further
  // answers shows that b is still being served.
  const int before = answered;
  EXPECT_TRUE(zelor::test::waitFor([&] { return answered.load() > before + 10; }, zelor::test::kEventDeadline))
      << "the second master stopped getting answers";
  ModbusMaster c;
  ASSERT_TRUE(c.connected()) << "a new master after one left";
  std::uint16_t v;
  EXPECT_EQ(modbus_read_registers(c.ctx(), 5, 1, &v), 1);
  // Stops and joins the poller before the counters are read, so their final values cannot change
  // under the checks.
  polling = false;
  poller.join();
  const std::string printed = out.finish();
  EXPECT_GT(answered.load(), before) << "the second master stopped getting answers";
  EXPECT_EQ(failed.load(), 0);
  // The slave logs each accepted master as coming from the loopback address and a port.
  EXPECT_NE(printed.find("New connection from 127.0.0.1:"), std::string::npos) << printed;
}

TEST(ModbusSrvTcp, ReadsPastATableGetTheIllegalAddressExceptionAndAnyUnitIdIsServed) {
  startTcpSlave();
  ModbusMaster master;
  ASSERT_TRUE(master.connected());
  std::uint16_t regs[2];
  std::uint8_t bits[2];
  // 9999 plus two entries reaches 10000, one past the last valid address, so libmodbus reports the
  // illegal-data-address exception through errno.
  EXPECT_EQ(modbus_read_input_registers(master.ctx(), 9999, 2, regs), -1);
  EXPECT_EQ(errno, EMBXILADD);
  // 10000 is the first address outside the holding table, even for a single register.
  EXPECT_EQ(modbus_read_registers(master.ctx(), 10000, 1, regs), -1);
  EXPECT_EQ(errno, EMBXILADD);
  EXPECT_EQ(modbus_read_bits(master.ctx(), 9999, 2, bits), -1);
  EXPECT_EQ(errno, EMBXILADD);
  // 9999 with count 1 is the last valid entry, and reading it proves the connection survived the
  // three exceptions.
  EXPECT_EQ(modbus_read_input_registers(master.ctx(), 9999, 1, regs), 1) << "the slave goes on";
  // The unit id is set in each following request. Every one from 0 to 255 gets the same answer, so
  // the slave ignores it.
  for (int unit : {0, 1, 17, 247, 255}) {
    modbus_set_slave(master.ctx(), unit);
    EXPECT_EQ(modbus_read_input_registers(master.ctx(), 999, 2, regs), 2) << "unit " << unit;
  }
}

// libmodbus pauses its response time-out before it flushes the rest of a
// request it refuses for its function or its count; the one server thread
// serves every master, so that pause must be short.
TEST(ModbusSrvTcp, RefusedRequestsHoldUpNoOtherMaster) {
  startTcpSlave();
  ModbusMaster refused;
  ModbusMaster other;
  ASSERT_TRUE(refused.connected());
  ASSERT_TRUE(other.connected());
  // Each PDU is refused on its own. 0x41 is not a known function. A count of 0 at register 0x0514
  // is invalid, and 0x7E = 126 registers is more than the 125 a read may ask for. 0x07D1 = 2001
  // coils is more than the 1968 a write may carry.
  const struct {
    const char* what;
    std::vector<std::uint8_t> pdu;  // after the unit number
  } rows[] = {
      {"unknown function", {0x41}},
      {"read of no registers", {0x03, 0x05, 0x14, 0x00, 0x00}},
      {"read of 126 registers", {0x03, 0x00, 0x00, 0x00, 0x7E}},
      {"write of 2001 coils", {0x0F, 0x00, 0x00, 0x07, 0xD1, 0x00}},
  };
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 3; ++round) {
    for (const auto& row : rows) {
      // 0xFF is the unit id. modbus_send_raw_request adds the MBAP header in front of it.
      std::vector<std::uint8_t> request{0xFF};
      request.insert(request.end(), row.pdu.begin(), row.pdu.end());
      ASSERT_GT(modbus_send_raw_request(refused.ctx(), request.data(), static_cast<int>(request.size())), 0);
      std::uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
      // MBAP header, unit, function with the exception bit, exception code.
      EXPECT_EQ(modbus_receive_confirmation(refused.ctx(), reply), 9) << row.what;
      // Offset 7 is the function byte after the seven-byte MBAP header. For example, a refused
      // 0x03 comes back as 0x83.
      EXPECT_EQ(reply[7], row.pdu[0] | 0x80) << row.what;
      std::uint16_t v;
      // The second master is served between every pair of refusals, not only after the whole run.
      EXPECT_EQ(modbus_read_registers(other.ctx(), 5, 1, &v), 1) << row.what;
    }
  }
  // Twelve refusals at the library's default pause took over 6 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Accessor return values are byte counts in most cases, e.g. 2 for one register, 4 for a float, 8
// for four registers. ReadHoldReg returns 0. The slave without tables returns 0 from the two
// holding-register reads, even when given a null pointer, and -1 from the rest.
TEST(ModbusSrvTcp, AccessorsActOnTheWindowsAndRefuseWhatTheyCannotDo) {
  ModbusSrv& srv = startTcpSlave();
  // A master can connect only after init() has run, so connecting first means srv's tables already
  // exist when the accessors are called.
  ModbusMaster master;  // also waits until the tables exist
  ASSERT_TRUE(master.connected());
  ModbusSrv& none = slaveWithoutTables();
  const float one = 1.0f;
  const float pi = 3.14159f;
  const std::uint16_t word = 0x4321;
  const std::uint8_t bytes[3] = {1, 0, 1};
  std::uint16_t regs[4] = {};
  std::uint8_t out[3] = {};
  float f = 0.0f;
  std::uint16_t u = 0;
  // withTables is the expected result from the initialised slave, and without is the expected
  // result from slaveWithoutTables.
  struct Case {
    const char* what;
    std::function<int(ModbusSrv&)> call;
    int withTables;
    int without;
  } cases[] = {
      {"WriteHoldReg u16", [&](ModbusSrv& s) { return s.WriteHoldReg(1400, &word); }, 2, -1},
      {"WriteHoldReg float", [&](ModbusSrv& s) { return s.WriteHoldReg(1402, &one); }, 4, -1},
      {"ReadHoldRegs", [&](ModbusSrv& s) { return s.ReadHoldRegs(1400, 4, regs); }, 8, 0},
      {"ReadHoldReg", [&](ModbusSrv& s) { return s.ReadHoldReg(1402, &f); }, 0, 0},
      {"WriteInputReg", [&](ModbusSrv& s) { return s.WriteInputReg(300, &pi); }, 4, -1},
      {"ReadInputReg", [&](ModbusSrv& s) { return s.ReadInputReg(300, &u); }, 2, -1},
      {"WriteDiscreteReg", [&](ModbusSrv& s) { return s.WriteDiscreteReg(100, bytes); }, 1, -1},
      {"WriteDiscreteRegs", [&](ModbusSrv& s) { return s.WriteDiscreteRegs(101, 3, bytes); }, 3, -1},
      {"WriteCoilsReg", [&](ModbusSrv& s) { return s.WriteCoilsReg(200, bytes); }, 1, -1},
      {"ReadCoilsReg", [&](ModbusSrv& s) { return s.ReadCoilsReg(200, out); }, 1, -1},
      {"WriteCoilsRegs", [&](ModbusSrv& s) { return s.WriteCoilsRegs(201, 3, bytes); }, 3, -1},
      {"ReadCoilsRegs", [&](ModbusSrv& s) { return s.ReadCoilsRegs(201, 3, out); }, 3, -1},
      // Null value pointers.
      {"ReadHoldRegs null", [&](ModbusSrv& s) { return s.ReadHoldRegs(0, 1, nullptr); }, -1, 0},
      {"ReadHoldReg null", [&](ModbusSrv& s) { return s.ReadHoldReg(0, nullptr); }, -1, 0},
      {"WriteHoldReg null", [&](ModbusSrv& s) { return s.WriteHoldReg(0, static_cast<std::uint16_t*>(nullptr)); },
       -1, -1},
      {"WriteInputReg null", [&](ModbusSrv& s) { return s.WriteInputReg(0, nullptr); }, -1, -1},
      {"ReadCoilsRegs null", [&](ModbusSrv& s) { return s.ReadCoilsRegs(0, 2, nullptr); }, -1, -1},
      // Ranges outside the 10000 entries.
      {"WriteHoldReg float at the end", [&](ModbusSrv& s) { return s.WriteHoldReg(9999, &one); }, -1, -1},
      {"ReadHoldRegs past the end", [&](ModbusSrv& s) { return s.ReadHoldRegs(9998, 3, regs); }, -1, 0},
      {"ReadInputReg negative", [&](ModbusSrv& s) { return s.ReadInputReg(-1, &u); }, -1, -1},
      {"WriteCoilsRegs past the end", [&](ModbusSrv& s) { return s.WriteCoilsRegs(9999, 2, bytes); }, -1, -1},
      {"WriteDiscreteRegs negative length", [&](ModbusSrv& s) { return s.WriteDiscreteRegs(0, -1, bytes); }, -1,
       -1},
  };
  // Cases run in array order and share regs, f, u and out. The later checks depend on that order:
  // ReadHoldRegs at 1400 follows both writes, and ReadInputReg follows WriteInputReg.
  for (const Case& c : cases) {
    zelor::test::StdoutCapture quiet;
    EXPECT_EQ(c.call(srv), c.withTables) << c.what << " with tables";
    EXPECT_EQ(c.call(none), c.without) << c.what << " without tables";
    const std::string printed = quiet.finish();
    // A 0 from the slave without tables must come with its null-mapping log line, which tells it
    // apart from a successful 0.
    if (c.without == 0) {
      EXPECT_NE(printed.find("m_mb_mapping is null"), std::string::npos) << c.what << printed;
    }
  }
  // What the calls above did, as a master sees it.
  std::uint16_t got[4];
  // 1400 holds 0x4321, and 1402..1403 hold 1.0f, bits 0x3F800000, written as 0x0000 then 0x3F80.
  ASSERT_EQ(modbus_read_registers(master.ctx(), 1400, 4, got), 4);
  EXPECT_EQ(got[0], 0x4321);
  EXPECT_EQ(got[2], 0x0000) << "1.0f: low half first";
  EXPECT_EQ(got[3], 0x3F80);
  // regs came from ReadHoldRegs(1400, 4) after both writes, so regs[3] carries the float's high
  // half.
  EXPECT_EQ(regs[3], 0x3F80);
  EXPECT_EQ(f, 1.0f);
  ASSERT_EQ(modbus_read_input_registers(master.ctx(), 300, 2, got), 2);
  // modbus_get_float puts the pair back together in the order WriteInputReg stored it, so pi comes
  // back exactly.
  EXPECT_EQ(modbus_get_float(got), pi);
  // u came from ReadInputReg(300) after the float was written, so it equals the float's first
  // word.
  EXPECT_EQ(u, got[0]);
  std::uint8_t bits[4];
  // WriteDiscreteReg(100) set entry 100 to bytes[0], which is 1. WriteDiscreteRegs(101, 3) then
  // set 101..103 to 1, 0, 1. The coils at 200..203 were written the same way.
  ASSERT_EQ(modbus_read_input_bits(master.ctx(), 100, 4, bits), 4);
  EXPECT_EQ(std::vector<int>(bits, bits + 4), (std::vector<int>{1, 1, 0, 1}));
  ASSERT_EQ(modbus_read_bits(master.ctx(), 200, 4, bits), 4);
  EXPECT_EQ(std::vector<int>(bits, bits + 4), (std::vector<int>{1, 1, 0, 1}));
  // ReadCoilsReg wrote out[0] first, then ReadCoilsRegs(201, 3) overwrote all three entries with
  // coils 201..203.
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{1, 0, 1}));
}

TEST(ModbusSrvTcp, RefreshAndRecordCallsFillTheMap) {
  ModbusSrv& srv = startTcpSlave();
  ModbusMaster master;
  ASSERT_TRUE(master.connected());
  // The integer overload stores the high half first, so 0x12345678 gives 0x1234 at input 10 and
  // 0x5678 at input 11.
  srv.refreshRegs32Bit(10, 0x12345678u);
  EXPECT_EQ(input(10), 0x1234) << "high half first";
  EXPECT_EQ(input(11), 0x5678);
  const float half = 0.5f;
  // The float overload stores the low half first: 0.5f is 0x3F000000, giving 0x0000 at 12 and
  // 0x3F00 at 13.
  srv.refreshRegs32Bit(12, &half);
  EXPECT_EQ(input(12), 0x0000);
  EXPECT_EQ(input(13), 0x3F00);
  zelor::test::StdoutCapture out;
  // A null value only logs "pValue is error", and nothing is checked about registers 12 and 13
  // afterwards.
  srv.refreshRegs32Bit(12, static_cast<const float*>(nullptr));
  EXPECT_NE(out.finish().find("], pValue is error"), std::string::npos);
  srv.refreshRegs16Bit(20, 0xCAFE);
  EXPECT_EQ(input(20), 0xCAFE);

  // Maps each IO type to the one discrete input among 0..7 that it sets. Types 1, 11, 16 and -1
  // set none of them. Types 14 and 15 land on inputs 4 and 3, in that order.
  const struct {
    int type;
    int input;  // -1: ignored
  } io[] = {{0, 0}, {12, 1}, {13, 2}, {15, 3}, {14, 4}, {1, -1}, {11, -1}, {16, -1}, {-1, -1}};
  for (const auto& c : io) {
    // Clearing inputs 0..7 first means the check sees only what this refreshIoStatus call set.
    for (int i = 0; i < 8; ++i) robotMap::instance().entry()[robot_map::kDiscreteInputs + i] = 0;
    srv.refreshIoStatus(c.type, 1);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(byteAt(robot_map::kDiscreteInputs + i), i == c.input ? 1 : 0) << "type " << c.type << " input " << i;
    }
  }

  const float joints[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  const float speeds[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
  const stModbusServo servo[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  srv.RecordAllJointPostion(joints);
  srv.RecordRunSpeed(speeds);
  srv.RecordServoInfo(servo);
  srv.RecordAlarm(0x0102);
  srv.RecordRunStatus(1);
  std::uint8_t in24[24] = {};
  std::uint8_t out24[24] = {};
  in24[0] = 1;
  in24[23] = 1;
  out24[5] = 1;
  srv.RecordAllIoInputStatus(in24);
  srv.RecordAllIoOutputStatus(out24);
  std::uint16_t regs[250];
  // Input register layout as read back: 0 holds the alarm. Each servo has a 20-register block from
  // 2, with floats at +0, +2 and +4; servo 3's first float is at 62. Joint positions are at 202 +
  // 2j and speeds at 222 + 2j.
  ASSERT_TRUE(master.readInputs(0, 250, regs));
  EXPECT_EQ(regs[0], 0x0102);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(modbus_get_float(regs + 202 + 2 * j), joints[j]) << j;
    EXPECT_EQ(modbus_get_float(regs + 222 + 2 * j), speeds[j]) << j;
    EXPECT_EQ(modbus_get_float(regs + 2 + 20 * j), servo[j].first) << j;
    EXPECT_EQ(modbus_get_float(regs + 4 + 20 * j), servo[j].second) << j;
    EXPECT_EQ(modbus_get_float(regs + 6 + 20 * j), servo[j].third) << j;
  }
  std::uint8_t bits[70];
  ASSERT_EQ(modbus_read_input_bits(master.ctx(), 0, 70, bits), 70);
  // Discrete input 3 is the run status. The 24 IO inputs occupy 15..38, so in24[0] is 15 and
  // in24[23] is 38. The 24 outputs start at 39, so out24[5] is 44.
  EXPECT_EQ(bits[3], 1) << "run status";
  EXPECT_EQ(bits[15], 1);
  EXPECT_EQ(bits[16], 0);
  EXPECT_EQ(bits[38], 1);
  EXPECT_EQ(bits[39 + 5], 1);
  EXPECT_EQ(bits[39], 0);
}

TEST(ModbusSrvTcp, ProjectNumberLivesInHoldingRegister1281) {
  ModbusSrv& srv = startTcpSlave();
  ModbusMaster master;
  ASSERT_TRUE(master.connected());
  const struct {
    const char* name;
    int result;
    std::uint16_t stored;  // 0: register unchanged
    const char* after;
  } cases[] = {
      {"7", 1, 7, "7"},       {"007", 1, 7, "7"}, {"65535", 1, 65535, "65535"}, {"", 0, 0, ""},
      {"0", 0, 0, "0"},       {"abc", 0, 0, "abc"}, {"7a", 0, 0, "7a"},         {"70000", 0, 0, "70000"},
      {"00042", 1, 42, "42"},
  };
  for (const auto& c : cases) {
    // Writing 999 before each case shows whether SetProjectName touched register 1281. A stored
    // value of 0 in the table means the marker must still be there.
    const std::uint16_t marker = 999;
    srv.WriteHoldReg(1281, &marker);
    std::string name = c.name;
    // Returns 1 and rewrites name into its plain decimal form, e.g. "007" becomes "7". For any
    // refused name it returns 0 and leaves both the name and the register alone.
    EXPECT_EQ(srv.SetProjectName(name), c.result) << '"' << c.name << '"';
    EXPECT_EQ(name, c.after) << '"' << c.name << '"';
    std::uint16_t reg = 0;
    ASSERT_EQ(modbus_read_registers(master.ctx(), 1281, 1, &reg), 1);
    EXPECT_EQ(reg, c.stored != 0 ? c.stored : marker) << '"' << c.name << '"';
    std::string back = "unchanged";
    // GetProjectName returns 1 and the register's decimal value whenever the register is nonzero.
    EXPECT_EQ(srv.GetProjectName(back), 1);
    EXPECT_EQ(back, std::to_string(reg));
  }
  // With register 1281 at 0, GetProjectName returns 0 and leaves its argument unchanged.
  ASSERT_EQ(modbus_write_register(master.ctx(), 1281, 0), 1);
  std::string back = "kept";
  EXPECT_EQ(srv.GetProjectName(back), 0);
  EXPECT_EQ(back, "kept");

  ModbusSrv& none = slaveWithoutTables();
  zelor::test::StdoutCapture out;
  std::string name = "7";
  EXPECT_EQ(none.SetProjectName(name), 0);
  EXPECT_EQ(none.GetProjectName(name), 0);
  const std::string printed = out.finish();
  // The whole output is compared, so each call without tables prints exactly this one line, under
  // the GetRemoteCtrlStatus tag, and nothing else.
  EXPECT_EQ(printed, "[ModbusSrv::GetRemoteCtrlStatus] m_mb_mapping is null !\n"
                     "[ModbusSrv::GetRemoteCtrlStatus] m_mb_mapping is null !\n");
}

// The slave's listening descriptor: the IPv4 socket listening on port 502.
int listeningDescriptor() {
  // Walks every descriptor this process has open. Entries such as "." become 0 under atoi, and
  // descriptors that are not sockets fail getsockname, so both are skipped. The slave's accepted
  // connections also have local port 502, which is why SO_ACCEPTCONN is needed to single out the
  // listener. Returns -1 if nothing matches.
  DIR* dir = opendir("/proc/self/fd");
  int found = -1;
  while (dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int listening = 0;
    socklen_t optLen = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
        ntohs(addr.sin_port) == 502 && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) == 0 &&
        listening != 0) {
      found = fd;
    }
  }
  closedir(dir);
  return found;
}

// Ends the static slave that the other tests in this file share, and startTcpSlave never restarts
// it. It therefore has to run after them, which matches gtest's default order of definition.
TEST(ModbusSrvTcp, ASelectFailureEndsTheServerWithoutFreeingTheWindows) {
  zelor::test::StdoutCapture out;
  ModbusSrv& srv = startTcpSlave();
  ModbusMaster master;
  ASSERT_TRUE(master.connected());
  // An answered request orders the server thread's listening and accepting
  // before this thread looks at and closes its descriptors.
  std::uint16_t v;
  ASSERT_EQ(modbus_read_registers(master.ctx(), 0, 1, &v), 1);
  const int listener = listeningDescriptor();
  ASSERT_GE(listener, 0);
  // Closes the listener from under the server thread. The next select then sees a descriptor that
  // is no longer valid.
  close(listener);
  modbus_read_registers(master.ctx(), 0, 1, &v);  // wakes select, which then finds a closed descriptor
  // Once the server has ended the accessors find no tables.
  const std::uint16_t w = 1;
  // Polls every 20 ms until the accessors report no tables. waitFor's result is not used here
  // because 429 checks the same condition.
  zelor::test::waitFor([&] { return srv.WriteHoldReg(0, &w) == -1; }, zelor::test::kEventDeadline, 20ms);
  EXPECT_EQ(srv.WriteHoldReg(0, &w), -1);
  // The server's last line follows the tables' release.
  EXPECT_TRUE(zelor::test::waitFor([&] { return out.peek().find("exit ...") != std::string::npos; },
                                   zelor::test::kEventDeadline));
  const std::string printed = out.finish();
  EXPECT_NE(printed.find("exit ..."), std::string::npos) << printed;
  // The windows are still the memory's (freeing them would have ended this
  // process under AddressSanitizer).
  robotMap::instance().entry()[robot_map::kCoils + 1] = 1;
  EXPECT_EQ(byteAt(robot_map::kCoils + 1), 1);
  // The ended server thread is joined, as the data server's stop does.
  srv.stop();
}

}  // namespace ZELOR_TEST_UNIT
