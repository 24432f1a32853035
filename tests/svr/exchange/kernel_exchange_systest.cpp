// Packets from another process through queues 102/103, the exchange thread and
// the core's mailbox into the real kernel, cycled every 4 ms.
#include <algorithm>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lib/common/protocol/command_ids.h"
#include "sim/log_reader/log_queue_reader.h"
#include "tests/clients/queue_client.h"
#include "tests/harness/stdout_capture.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/core_rig.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::test::commandPacket;
using zelor::test::exchangeOverQueues;
using zelor::test::u16At;

// Counts the lines that contain the text anywhere, so a line holding it twice still counts once;
// the tests use it on lines drained from log channel 15.
int countLines(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The core is registered and cycled but never given parameters. Its cycle must not enter the main
// loop, direct interCall queries must still answer, and a protocol packet must wait out the full 2
// s with no reply.
TEST(CoreBeforeParameters, CycleIsInertRequestsTimeOutAndQueriesWork) {
  zelor::test::CoreRig rig;
  rig.registerCore();
  rig.startCycling();
  // staysFalse polls for 100 ms; the main-loop flag turning nonzero in that time would mean the
  // cycle started without parameters.
  EXPECT_TRUE(zelor::test::staysFalse([] { return CoreSubProcess::IsInMainLoop.load() != 0; }, 100ms));

  int version[3] = {};
  // interCall 9 fills the three ints directly, without waiting for a cycle, so it answers even
  // while the cycle is inert.
  rig.factory().interCall(ISubProcess::CORE, 9, nullptr, version, nullptr);
  EXPECT_EQ(version[0], 3);
  EXPECT_EQ(version[1], 3);
  EXPECT_EQ(version[2], 4);

  // The capture starts before interCall 20, so printed holds both the "Can't find" line of that
  // call and the reset line of the timed-out packet.
  zelor::test::StdoutCapture out;
  rig.factory().interCall(ISubProcess::CORE, 20, nullptr, nullptr, nullptr);
  auto request = commandPacket(CommandId::GetPose, 2, 0);
  request.resize(sizeof(Packet));
  char reply[sizeof(Packet)];
  int len = 0;
  const auto begin = std::chrono::steady_clock::now();
  // The result must be 0, meaning no reply. The wait must fall between 1700 and 2300 ms, which
  // brackets a 2 s limit with slack for scheduling.
  const int result = rig.core()->processProtocolPacket(10, reinterpret_cast<char*>(request.data()), 9, reply, &len);
  const auto waited = std::chrono::steady_clock::now() - begin;
  const std::string printed = out.finish();
  EXPECT_EQ(result, 0);
  EXPECT_GE(waited, 1700ms);
  EXPECT_LE(waited, 2300ms);
  EXPECT_NE(printed.find("Can't find methid id:20"), std::string::npos);
  EXPECT_NE(printed.find("[END] id: 10, recv_flag is true !!! reset ."), std::string::npos);
  EXPECT_EQ(CoreSubProcess::IsInMainLoop.load(), 0);
}

// SetUp registers the core, gives it parameters, and only then starts the cycle and the exchange.
// The waitFor result is dropped, so the ASSERT that follows is the check that every test begins
// with the kernel in its main loop.
class KernelOverQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.registerCore();
    rig_.giveParameters();
    rig_.startCycling();
    rig_.startExchange();
    zelor::test::waitFor([] { return CoreSubProcess::IsInMainLoop.load() != 0; }, zelor::test::kStartUpDeadline);
    ASSERT_EQ(CoreSubProcess::IsInMainLoop.load(), 1);
  }
  zelor::test::CoreRig rig_;
};

TEST_F(KernelOverQueues, UnknownIdIsEchoedWithinACycleOrTwoUnderTheRequestsType) {
  // Each mtype, including 1 << 40 which only fits a 64-bit long, must come back unchanged on the
  // reply. This shows the answer is sent under the request's own type.
  for (long type : {1L, 77L, 1L << 40}) {
    const auto reply = exchangeOverQueues(commandPacket(999, 0, 0), zelor::test::kEventMs, type);
    ASSERT_TRUE(reply.got) << type;
    EXPECT_EQ(reply.mtype, type);
    // The kernel's echo, well before the exchange's 2 s failure answer could come
    // (under the race checker on a loaded machine it took 150 ms).
    if (type == 1) {
      EXPECT_LT(reply.ms, 1000.0);
    }
    // The expected header is two 0xAA sync bytes, then length 2 and id 999 = 0x03E7 stored
    // little-endian as E7 03, then control byte 0.
    const std::uint8_t expected[] = {0xAA, 0xAA, 0x02, 0x00, 0xE7, 0x03, 0x00};
    EXPECT_EQ(std::memcmp(reply.body, expected, sizeof expected), 0);
    EXPECT_FALSE(replyFailed(reply.body)) << "the kernel's answer marked failed";
  }
}

TEST_F(KernelOverQueues, JointParametersWrittenThenReadBack) {
  // Twelve floats are 48 bytes, which matches the length of 48 given with the write control byte
  // 0x01.
  float params[12] = {50, 60, 70, 80, 200, 210, 220, 230, 2000, 2100, 2200, 2300};
  const auto written = exchangeOverQueues(commandPacket(CommandId::PTPJointParams, 48, 0x01, params, sizeof params),
                                          zelor::test::kEventMs);
  ASSERT_TRUE(written.got);
  EXPECT_LT(written.ms, 2000.0);
  const auto read = exchangeOverQueues(commandPacket(CommandId::PTPJointParams, 0, 0x00), zelor::test::kEventMs);
  ASSERT_TRUE(read.got);
  // The read's length of 50 is the 48 parameter bytes plus the 2 bytes for id and control, and the
  // parameters echo the written floats byte for byte.
  EXPECT_EQ(u16At(read.body + 2), 50);
  EXPECT_EQ(std::memcmp(read.body + 7, params, sizeof params), 0);
}

TEST_F(KernelOverQueues, QueuedMovesGetConsecutiveIndices) {
  // Joint move (mode 1) to joints near the simulated drive's start.
  struct __attribute__((packed)) {
    std::uint8_t mode = 1;
    float target[4] = {10.0f, 80.0f, 100.0f, 0.0f};
  } move;
  static_assert(sizeof move == 17);
  std::uint64_t index[2] = {};
  for (std::uint64_t& i : index) {
    const auto reply =
        exchangeOverQueues(commandPacket(CommandId::PTPCmd, 17, 0x03, &move, sizeof move), zelor::test::kEventMs);
    ASSERT_TRUE(reply.got);
    // Length 10 is the id and control bytes plus an 8-byte queue index. That index is copied out
    // as a uint64.
    ASSERT_EQ(u16At(reply.body + 2), 10) << "no queue index";
    std::memcpy(&i, reply.body + 7, sizeof i);
  }
  EXPECT_EQ(index[1], index[0] + 1);
}

// A request sent longer ago than the exchange's 2 s is answered as failed and
// never reaches the kernel: the next move gets the next index.
TEST_F(KernelOverQueues, ARequestTakenPastItsSendersLimitIsRefusedUnqueued) {
  struct __attribute__((packed)) {
    std::uint8_t mode = 1;
    float target[4] = {10.0f, 80.0f, 100.0f, 0.0f};
  } move;
  // Every move goes out under mtype 5 with a sender time in steady_clock nanoseconds. Subtracting
  // 3'000'000'000 ns dates the request 3 s back, past the exchange's 2 s limit.
  const auto queueMove = [&](std::int64_t sentNs) {
    return exchangeOverQueues(commandPacket(CommandId::PTPCmd, 17, 0x03, &move, sizeof move), zelor::test::kEventMs, 5,
                              sentNs);
  };
  const auto nowNs = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const auto first = queueMove(nowNs());
  ASSERT_TRUE(first.got);
  ASSERT_FALSE(replyFailed(first.body));
  const auto stale = queueMove(nowNs() - std::int64_t{3'000'000'000});
  ASSERT_TRUE(stale.got);
  EXPECT_EQ(stale.mtype, 5);
  EXPECT_TRUE(replyFailed(stale.body));
  // 19 is the request's 17 bytes plus 2.
  EXPECT_EQ(u16At(stale.body + 2), 19) << "the failure answer is the request, its length raised by 2";
  const auto next = queueMove(nowNs());
  ASSERT_TRUE(next.got);
  ASSERT_EQ(u16At(next.body + 2), 10);
  std::uint64_t index[2] = {};
  std::memcpy(&index[0], first.body + 7, sizeof index[0]);
  std::memcpy(&index[1], next.body + 7, sizeof index[1]);
  // If the stale move had been queued, next would hold first + 2 rather than first + 1.
  EXPECT_EQ(index[1], index[0] + 1) << "the stale move was queued";
}

TEST_F(KernelOverQueues, OversizedAndOverlongMessagesAreHandledAndTheRoadStaysOpen) {
  // Both lengths are refused at once with the length raised by 2. For 0xFFFF the cast wraps 0xFFFF
  // + 2 to 1.
  for (std::uint16_t length : {std::uint16_t{4096}, std::uint16_t{0xFFFF}}) {
    const auto reply = exchangeOverQueues(commandPacket(CommandId::GetPose, length, 0), zelor::test::kEventMs);
    ASSERT_TRUE(reply.got) << length;
    EXPECT_LT(reply.ms, 500.0) << length << ": not answered at once";
    EXPECT_EQ(u16At(reply.body + 2), static_cast<std::uint16_t>(length + 2));
    EXPECT_TRUE(replyFailed(reply.body)) << length;
  }
  // This drain discards the earlier log lines, so the count at the end sees only what the
  // 8000-byte message caused.
  zelor::sim::drainLogChannel(15);
  // The 8000-byte message carries the sync bytes but is filled with 0x11 after them. It must get
  // no answer within 300 ms, and the 999 request after it must still be answered.
  std::vector<std::uint8_t> huge(8000, 0x11);
  huge[0] = huge[1] = 0xAA;
  const auto none = exchangeOverQueues(huge, 300);
  EXPECT_FALSE(none.got) << "a cut message was answered";
  const auto next = exchangeOverQueues(commandPacket(999, 0, 0), zelor::test::kEventMs);
  ASSERT_TRUE(next.got);
  EXPECT_EQ(u16At(next.body + 4), 999);
  const auto lines = zelor::sim::drainLogChannel(15);
  EXPECT_EQ(countLines(lines, "found an error"), 1);
}

// Each request is answered from its own bytes: a short one reads zeros where
// the long one before it had its parameters.
TEST_F(KernelOverQueues, AShortRequestCarriesNothingOfTheLongOneBeforeIt) {
  // The filler takes the whole queue body after the 7-byte header.
  const std::vector<std::uint8_t> filler(kQueueBodySize - 7, 0x11);
  const auto first = exchangeOverQueues(commandPacket(999, 0, 0, filler.data(), filler.size()), zelor::test::kEventMs);
  ASSERT_TRUE(first.got);
  // At least one echoed 0x11 is needed. Without it, a residue in the next reply could not be told
  // from a clean one.
  const auto echoed = std::count(first.body + 7, first.body + sizeof(Packet), 0x11);
  ASSERT_GT(echoed, 0) << "the long request's parameters never came back: nothing to tell a residue by";
  const auto next = exchangeOverQueues(commandPacket(999, 0, 0), zelor::test::kEventMs);
  ASSERT_TRUE(next.got);
  EXPECT_EQ(u16At(next.body + 4), 999);
  // The short request's reply must hold no 0x11 anywhere in the queue body, so nothing of the
  // previous request leaks into it.
  EXPECT_EQ(std::count(next.body + 7, next.body + kQueueBodySize, 0x11), 0);
  EXPECT_FALSE(replyFailed(next.body));
}

TEST_F(KernelOverQueues, RemovedRequestQueueIsOpenedAgain) {
  ASSERT_TRUE(exchangeOverQueues(commandPacket(999, 0, 0), zelor::test::kEventMs).got);
  zelor::sim::drainLogChannel(15);
  // ftok on "/root/" with 102 gives the request queue's key. Flag 0 only opens an existing queue,
  // and IPC_RMID then deletes it under the running exchange.
  const int queue = msgget(ftok("/root/", 102), 0);
  ASSERT_GE(queue, 0);
  ASSERT_EQ(msgctl(queue, IPC_RMID, nullptr), 0);
  // The exchange sees its queue gone and opens it again.
  std::vector<std::string> lines;
  EXPECT_TRUE(zelor::test::waitFor(
      [&] {
        for (std::string& line : zelor::sim::drainLogChannel(15)) lines.push_back(std::move(line));
        return countLines(lines, "found an error") >= 1;
      },
      zelor::test::kEventDeadline));
  const auto reply = exchangeOverQueues(commandPacket(999, 0, 0), zelor::test::kEventMs);
  ASSERT_TRUE(reply.got);
  EXPECT_EQ(u16At(reply.body + 4), 999);
  for (std::string& line : zelor::sim::drainLogChannel(15)) lines.push_back(std::move(line));
  // The bound of 3 allows a few error lines while the queue is reopened; an exchange that kept
  // failing on the deleted queue would log more.
  EXPECT_LE(countLines(lines, "found an error"), 3);
}

// Only the exchange runs here, with no core registered and no cycle. The reply must be the failure
// echo: id 0x0A, length 0 raised to 2, and control byte 0.
TEST(ExchangeBeforeTheCore, RequestWithoutACoreComesBackAsTheFailureEchoAfterTwoSeconds) {
  zelor::test::CoreRig rig;
  rig.startExchange();
  const auto reply = exchangeOverQueues(commandPacket(CommandId::GetPose, 0, 0), zelor::test::kEventMs);
  ASSERT_TRUE(reply.got);
  // The exchange waits out its 2 s; a machine loaded twice over delays the
  // answer by a few hundred milliseconds more, a doubled time-out would not fit.
  EXPECT_GE(reply.ms, 1700.0);
  EXPECT_LT(reply.ms, 4000.0);
  const std::uint8_t expected[] = {0xAA, 0xAA, 0x02, 0x00, 0x0A, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(reply.body, expected, sizeof expected), 0);
  EXPECT_TRUE(replyFailed(reply.body)) << "the failure answer reads as a reply";
}

// The cycle and the exchange run before any core exists. The core is registered and given
// parameters 500 ms after the request goes out, inside the exchange's 2 s wait.
TEST(ExchangeBeforeTheCore, CoreRegisteredHalfASecondLaterAnswersTheWaitingRequest) {
  zelor::test::CoreRig rig;
  rig.startCycling();
  rig.startExchange();
  zelor::test::StdoutCapture quiet;  // the cycle's "Can't find" lines until then
  // This holds the steady_clock tick count at registration; it stays 0 if the thread never got
  // that far.
  std::atomic<std::chrono::steady_clock::rep> registering{0};
  std::thread late([&] {
    std::this_thread::sleep_for(500ms);
    registering = std::chrono::steady_clock::now().time_since_epoch().count();
    rig.registerCore();
    rig.giveParameters();
  });
  const auto reply = exchangeOverQueues(commandPacket(999, 0, 0), zelor::test::kEventMs);
  const auto answered = std::chrono::steady_clock::now().time_since_epoch().count();
  late.join();
  quiet.finish();
  ASSERT_TRUE(reply.got);
  // It waited for the core and was answered by it, not by the failure echo.
  EXPECT_NE(registering.load(), 0);
  // An answer at or after registration, with id 999 and not marked failed, is the core's reply.
  // The failure echo of this length-0 request would also carry length 2, so replyFailed is what
  // tells the two apart.
  EXPECT_GE(answered, registering.load());
  EXPECT_EQ(u16At(reply.body + 4), 999);
  EXPECT_EQ(u16At(reply.body + 2), 2);
  EXPECT_FALSE(replyFailed(reply.body));
}

}  // namespace ZELOR_TEST_UNIT
