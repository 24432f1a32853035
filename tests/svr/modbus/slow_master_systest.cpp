// Masters of port 502 that send slowly, hold frames unfinished or come in
// crowds cost the other masters nothing beyond a bound: the one serving
// thread never waits on a partial frame.
#include "svr/quillon/modbus/modbus_srv.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/clients/http_client.h"
#include "tests/clients/modbus_master.h"
#include "tests/harness/wait_for.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zelor::test::ModbusMaster;

namespace ZELOR_TEST_UNIT {

ModbusSrv& slave() {
  static ModbusSrv* s = [] {
    auto* srv = new ModbusSrv(stModbusConf{1, "tcp"});
    srv->init();
    return srv;
  }();
  return *s;
}

// True once the peer has closed the connection.
bool closedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c = 0;
  return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Write multiple registers: 1300..1301, two values.
const std::vector<std::uint8_t> kWriteFrame = {0x00, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x01, 0x10, 0x05,
                                               0x14, 0x00, 0x02, 0x04, 0x12, 0x34, 0x56, 0x78};

// p99 of the read times of register 1300 taken during `span`.
double pollP99Ms(ModbusMaster& master, std::chrono::milliseconds span, int& failures) {
  std::vector<double> ms;
  const auto until = Clock::now() + span;
  while (Clock::now() < until) {
    std::uint16_t v = 0;
    const auto t0 = Clock::now();
    if (modbus_read_registers(master.ctx(), 1300, 1, &v) != 1) ++failures;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(5ms);
  }
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 1e9 : ms[static_cast<std::size_t>(static_cast<double>(ms.size() - 1) * 0.99)];
}

// A master trickling a frame one byte every 0.3 s, and one that stops half
// way: the polling master stays fast, and the trickler is closed at the
// frame deadline without its frame being applied.
TEST(ModbusSlowMaster, PartialFramesNeverHoldTheOtherMasters) {
  slave();
  ModbusMaster poller;
  ASSERT_TRUE(poller.connected());
  ASSERT_EQ(modbus_write_register(poller.ctx(), 1300, 0), 1);

  struct Case {
    const char* what;
    std::size_t bytes;  // sent of the frame before going silent
    std::chrono::milliseconds pace;
  };
  for (const Case& c : {Case{"trickling one byte every 0.3 s", kWriteFrame.size(), 300ms},
                        Case{"header only, then silent", 7, 0ms}, Case{"one byte, then silent", 1, 0ms}}) {
    SCOPED_TRACE(c.what);
    const int slow = zelor::test::connectLoopback(502);
    ASSERT_GE(slow, 0);
    std::atomic<bool> closed{false};
    std::thread trickle([&] {
      for (std::size_t i = 0; i < c.bytes && !closed; ++i) {
        if (send(slow, &kWriteFrame[i], 1, MSG_NOSIGNAL) != 1) break;
        if (c.pace.count() > 0) std::this_thread::sleep_for(c.pace);
      }
    });
    int failures = 0;
    const double p99 = pollP99Ms(poller, 1500ms, failures);
    EXPECT_EQ(failures, 0);
    EXPECT_LT(p99, 50.0);
    EXPECT_TRUE(zelor::test::waitFor([&] { return closedByPeer(slow); }, zelor::test::kEventDeadline))
        << "the slow master stays connected";
    closed = true;
    trickle.join();
    close(slow);
    std::uint16_t v = 1;
    ASSERT_EQ(modbus_read_registers(poller.ctx(), 1300, 1, &v), 1);
    EXPECT_EQ(v, 0) << "an unfinished frame was applied";
  }
}

// Frames that arrive whole, split at any byte, or several in one segment
// (more than the server answers in one turn, the rest held from its read)
// are each answered once, in order.
TEST(ModbusSlowMaster, SplitAndJoinedFramesAreAnsweredWhole) {
  slave();
  const std::vector<std::uint8_t> read1300 = {0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x05, 0x14, 0x00, 0x01};
  struct Case {
    const char* what;
    std::vector<std::size_t> cuts;  // send boundaries
    int frames;
  };
  for (const Case& c : {Case{"whole", {}, 1}, Case{"split in the header", {3}, 1},
                        Case{"split after the header", {7, 9}, 1}, Case{"two frames joined", {}, 2},
                        Case{"more frames joined than a turn answers", {}, ModbusSrv::kFramesPerTurn + 2}}) {
    SCOPED_TRACE(c.what);
    ModbusMaster writer;
    ASSERT_EQ(modbus_write_register(writer.ctx(), 1300, 0x4242), 1);
    std::vector<std::uint8_t> bytes = read1300;
    for (int i = 1; i < c.frames; ++i) bytes.insert(bytes.end(), read1300.begin(), read1300.end());
    const int fd = zelor::test::connectLoopback(502);
    ASSERT_GE(fd, 0);
    std::size_t from = 0;
    std::vector<std::size_t> cuts = c.cuts;
    cuts.push_back(bytes.size());
    for (std::size_t cut : cuts) {
      ASSERT_EQ(send(fd, bytes.data() + from, cut - from, MSG_NOSIGNAL), static_cast<ssize_t>(cut - from));
      from = cut;
      std::this_thread::sleep_for(20ms);  // the pieces arrive apart
    }
    const std::vector<std::uint8_t> answer = {0x00, 0x07, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x42, 0x42};
    std::vector<std::uint8_t> want;
    for (int i = 0; i < c.frames; ++i) want.insert(want.end(), answer.begin(), answer.end());
    std::vector<std::uint8_t> got;
    EXPECT_TRUE(zelor::test::waitFor(
        [&] {
          std::uint8_t buf[256];
          const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n > 0) got.insert(got.end(), buf, buf + n);
          return got.size() >= want.size();
        },
        zelor::test::kEventDeadline));
    EXPECT_EQ(got, want);
    close(fd);
  }
}

// Reads of register 1300 every 5 ms for `span`: how many failed, or took
// longer than a generous bound (the latency target is the benchmark's).
int unservedReads(ModbusMaster& master, std::chrono::milliseconds span) {
  int unserved = 0;
  const auto until = Clock::now() + span;
  while (Clock::now() < until) {
    std::uint16_t v = 0;
    const auto t0 = Clock::now();
    if (modbus_read_registers(master.ctx(), 1300, 1, &v) != 1 || Clock::now() - t0 > 1s) ++unserved;
    std::this_thread::sleep_for(5ms);
  }
  return unserved;
}

// A master that pipelines reads of 125 registers and never reads the
// answers: the slave's replies to it never block the serving thread, the
// polling master stays served, and the hog is closed once its replies no
// longer fit.
TEST(ModbusGreedyMaster, ANonReadingMasterIsClosedAndTheOthersStayServed) {
  slave();
  ModbusMaster poller;
  ASSERT_TRUE(poller.connected());
  const int hog = zelor::test::connectLoopback(502);
  ASSERT_GE(hog, 0);
  std::atomic<bool> hogClosed{false};
  std::atomic<bool> done{false};
  std::thread flood([&] {
    std::vector<std::uint8_t> frames;
    for (std::uint16_t id = 0; id < 1000; ++id) {
      const std::uint8_t read125[] = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0x00, 0x00,
                                      0x00, 0x06, 0x01, 0x03, 0x05, 0x14, 0x00, 0x7D};
      frames.insert(frames.end(), std::begin(read125), std::end(read125));
    }
    while (!done) {
      // Never blocks: on the unmended slave both sides' buffers stay full.
      const ssize_t n = send(hog, frames.data(), frames.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        hogClosed = true;
        return;
      }
      if (n < 0) std::this_thread::sleep_for(1ms);
    }
  });
  const int unserved = unservedReads(poller, 3s);
  EXPECT_EQ(unserved, 0) << "the polling master was held by the hog";
  EXPECT_TRUE(zelor::test::waitFor([&] { return hogClosed.load(); }, zelor::test::kEventDeadline))
      << "the master that never reads stays connected";
  done = true;
  flood.join();
  close(hog);
  // And a master that connects afterwards is served.
  ModbusMaster later;
  ASSERT_TRUE(later.connected());
  EXPECT_EQ(unservedReads(later, 200ms), 0);
}

// Fifteen masters that connect and say nothing: the polling master is served
// beside them, and each is closed after 60 s of silence (not before), which
// frees its slot for a new master.
TEST(ModbusGreedyMaster, SilentMastersAreClosedAfterAMinute) {
  slave();
  ModbusMaster poller;  // waits for the slave to listen
  ASSERT_TRUE(poller.connected());
  const auto connectedAt = Clock::now();
  std::vector<int> silent;
  for (int i = 0; i < 15; ++i) {
    silent.push_back(zelor::test::connectLoopback(502));
    ASSERT_GE(silent.back(), 0);
  }
  // The poller talks now and then, so only the silent ones are idle.
  while (Clock::now() - connectedAt < 50s) {
    ASSERT_EQ(unservedReads(poller, 100ms), 0) << "the polling master was held by the silent ones";
    for (int fd : silent) ASSERT_FALSE(closedByPeer(fd)) << "a silent master closed before its minute";
    std::this_thread::sleep_for(5s);
  }
  EXPECT_TRUE(zelor::test::waitFor(
      [&] { return std::all_of(silent.begin(), silent.end(), [](int fd) { return closedByPeer(fd); }); },
      10s + zelor::test::kEventDeadline))
      << "silent masters stay connected";
  for (int fd : silent) close(fd);
  EXPECT_EQ(unservedReads(poller, 200ms), 0) << "the polling master was closed too";
  std::vector<std::unique_ptr<ModbusMaster>> fresh;
  for (int i = 0; i < 15; ++i) {
    fresh.push_back(std::make_unique<ModbusMaster>());
    ASSERT_TRUE(fresh.back()->connected());
    EXPECT_EQ(unservedReads(*fresh.back(), 20ms), 0) << "master " << i << " of the freed slots";
  }
}

}  // namespace ZELOR_TEST_UNIT
