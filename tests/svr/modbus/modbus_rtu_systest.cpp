// RTU mode over a pseudo-terminal pair: socat links one end at the slave's
// device path on a private /dev, a libmodbus RTU master talks on the other;
// the TCP accessors find no tables; the local status service reads the RTU
// tables and refuses what it cannot answer.
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/network/local_socket.h"
#include "svr/quillon/modbus/modbus_srv.h"
#include "tests/harness/private_dev.h"
#include "tests/harness/process.h"
#include "tests/harness/stdout_capture.h"

using namespace std::chrono_literals;
using zelor::common::network::LocalSocket;

namespace ZELOR_TEST_UNIT {

// The pty end that socat links here is the one the libmodbus master opens.
constexpr const char* kMasterEnd = "/tmp/rtu_master";

// A /dev of this test's own mount namespace holding what socat needs.
bool waitFor(const char* path) {
  // Polls every 10 ms for up to 200 tries, about 2 s, until socat has created the link.
  for (int i = 0; i < 200; ++i) {
    if (access(path, F_OK) == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<std::uint8_t> request(const std::string& name, unsigned start, unsigned count) {
  // Status-service request: the name length as two big-endian bytes, then the name, then start and
  // count as big-endian 16-bit values. "ReadRegisters" has 13 characters, so the request is 2 + 13
  // + 4 = 19 bytes.
  std::vector<std::uint8_t> r(2 + name.size());
  r[0] = static_cast<std::uint8_t>(name.size() >> 8);
  r[1] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), r.begin() + 2);
  for (unsigned v : {start, count}) {
    r.push_back(static_cast<std::uint8_t>(v >> 8));
    r.push_back(static_cast<std::uint8_t>(v));
  }
  return r;
}

// What arrives within the wait (empty: no reply).
std::vector<std::uint8_t> receive(int fd, std::chrono::milliseconds wait) {
  std::vector<std::uint8_t> got;
  const auto until = std::chrono::steady_clock::now() + wait;
  // Reads in 20 ms poll slices until the deadline, so a live connection always costs the full
  // wait; it stops early only when recv reports a close or an error.
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    std::uint8_t buf[2048];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

TEST(ModbusSrvRtu, ServesItsOwnTablesOnTheLineAndThroughTheStatusService) {
  std::string why;
  ASSERT_TRUE(zelor::test::privateDev(why)) << why << ": " << std::strerror(errno);
  zelor::test::ChildProcess socat({"/usr/bin/socat", std::string("pty,raw,echo=0,link=") + ModbusSrv::kRtuDevice,
                                   std::string("pty,raw,echo=0,link=") + kMasterEnd});
  ASSERT_TRUE(waitFor(ModbusSrv::kRtuDevice));
  ASSERT_TRUE(waitFor(kMasterEnd));

  // Capturing starts before the slave is built so that its start-up lines are among those checked
  // at the end.
  zelor::test::StdoutCapture out;
  static ModbusSrv* slave = new ModbusSrv(stModbusConf{1, "rtu"});
  slave->init();

  // 115200 baud, no parity, 8 data bits, 1 stop bit, addressed to unit 1, with a 1 s response
  // timeout.
  modbus_t* master = modbus_new_rtu(kMasterEnd, 115200, 'N', 8, 1);
  ASSERT_NE(master, nullptr);
  modbus_set_slave(master, 1);
  modbus_set_response_timeout(master, 1, 0);
  ASSERT_EQ(modbus_connect(master), 0);
  const std::uint16_t values[3] = {0x0102, 0xA0B0, 0xFFFF};
  // Starting at -1 makes the loop try at least once.
  int wrote = -1;
  for (int i = 0; i < 50 && wrote != 3; ++i) {  // the slave thread opens the line meanwhile
    wrote = modbus_write_registers(master, 4093, 3, values);
    if (wrote != 3) std::this_thread::sleep_for(50ms);
  }
  std::uint16_t back[3] = {};
  const int read = modbus_read_registers(master, 4093, 3, back);
  const std::uint8_t coils[2] = {1, 1};
  // Sets coils 7 and 8; the status read of coils 6..9 later expects 0, 1, 1, 0.
  const int wroteCoils = modbus_write_bits(master, 7, 2, coils);
  std::uint16_t outside = 0;
  // The writes above fill 4093..4095, the table's last registers, so reading 4096 falls past the
  // table.
  const int pastTable = modbus_read_registers(master, 4096, 1, &outside);
  modbus_close(master);
  modbus_free(master);

  // The TCP accessors have no tables in this mode.
  const std::uint16_t word = 1;
  std::uint16_t regs[2];
  // These TCP-side accessors are run on the RTU slave; the expectations below give -1 for the
  // write and 0 for the read and for the name.
  const int writeHold = slave->WriteHoldReg(1300, &word);
  const int readHold = slave->ReadHoldRegs(0, 2, regs);
  std::string name = "7";
  const int setName = slave->SetProjectName(name);

  int fd = -1;
  // Retries up to 100 times, 20 ms apart, while the slave's status socket comes up.
  for (int i = 0; i < 100 && fd < 0; ++i) {
    fd = LocalSocket::connectTo(ModbusSrv::kStatusSocketName);
    if (fd < 0) std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(fd, 0);
  // Only the first length bytes are sent, so a length below the request's size cuts it short: 17
  // of the 19 bytes drops the count.
  auto ask = [&](const std::vector<std::uint8_t>& req, std::size_t length) {
    LocalSocket::sendFrame(fd, req.data(), length);
    return receive(fd, 300ms);
  };
  const auto registersReply = ask(request("ReadRegisters", 4093, 3), 19);
  const auto coilsReply = ask(request("ReadCoils", 6, 4), 15);
  struct Refused {
    const char* why;
    std::vector<std::uint8_t> req;
    std::size_t length;
  } refused[] = {
      {"unknown name", request("WriteRegisters", 0, 1), 20},
      {"name Read", request("Read", 0, 1), 10},
      {"short request", request("ReadRegisters", 0, 1), 17},
      {"count 512", request("ReadRegisters", 0, 512), 19},
      {"start 4090 count 10", request("ReadRegisters", 4090, 10), 19},
  };
  std::vector<std::size_t> refusedReplies;
  for (const Refused& r : refused) refusedReplies.push_back(ask(r.req, r.length).size());
  // Register 4095 still answers after the refusals, which shows that a refused request leaves the
  // connection open.
  const auto stillServed = ask(request("ReadRegisters", 4095, 1), 19);
  close(fd);
  const std::string printed = out.finish();

  EXPECT_EQ(wrote, 3) << printed;
  EXPECT_EQ(read, 3);
  EXPECT_EQ(std::vector<std::uint16_t>(back, back + 3), std::vector<std::uint16_t>(values, values + 3));
  EXPECT_EQ(wroteCoils, 2);
  EXPECT_EQ(pastTable, -1) << "4096 registers in RTU mode";
  EXPECT_EQ(writeHold, -1);
  EXPECT_EQ(readHold, 0);
  EXPECT_EQ(setName, 0);
  // Each reply is a big-endian byte count followed by the data: registers as two bytes each, coils
  // as one byte each.
  EXPECT_EQ(registersReply, (std::vector<std::uint8_t>{0x00, 0x06, 0x01, 0x02, 0xA0, 0xB0, 0xFF, 0xFF}));
  EXPECT_EQ(coilsReply, (std::vector<std::uint8_t>{0x00, 0x04, 0, 1, 1, 0}));
  for (std::size_t i = 0; i < refusedReplies.size(); ++i) {
    EXPECT_EQ(refusedReplies[i], 0u) << refused[i].why << " was answered";
  }
  EXPECT_EQ(stillServed, (std::vector<std::uint8_t>{0x00, 0x02, 0xFF, 0xFF}));
  EXPECT_NE(printed.find("ModbusSrv mode : rtu"), std::string::npos) << printed;
  EXPECT_NE(printed.find("*************** start RtuModbusSrvProcess: id: 1 ********\n"), std::string::npos);
  EXPECT_NE(printed.find("modbus_receive rc = "), std::string::npos);
  EXPECT_NE(printed.find("m_mb_mapping is null"), std::string::npos);
  EXPECT_NE(printed.find("[ModbusSrv::GetRemoteCtrlStatus] m_mb_mapping is null !"), std::string::npos);
}

}  // namespace ZELOR_TEST_UNIT
