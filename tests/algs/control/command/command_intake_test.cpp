// Command intake through a stand-in of the data server's core table: every
// pending packet answered once, in order; echoes; the queue index reply; the
// full queued ring; malformed lengths; the command table's dispatch rules.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/command/command_intake.h"
#include "algs/src/control/command/command_message.h"
#include "algs/src/control/command/dispatch_table.h"
#include "tests/algs/support/core_standin.h"
#include "tests/algs/support/kernel_commands.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::CoreStandIn;
using zelor::test::makePacket;
using zelor::test::PostingClient;
using zelor::test::replyIndex;

// True when every parameter byte from index from up to the packet's capacity is zero.
bool restIsZero(const Packet& reply, std::size_t from) {
  return std::all_of(reply.params + from, reply.params + kPacketParamCapacity, [](std::uint8_t b) { return b == 0; });
}

class Intake : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with empty kernel queues and a fresh cycle start, against which the stage
    // stamps in elapsed are taken.
    InitKernelQueues();
    CycleStartNow();
  }
  CoreStandIn core;
  PostingClient client{core};
};

// What test handlers saw, for the dispatch cases.
struct HandlerCall {
  tagSysParams* sys;
  std::uint8_t rw;
  std::uint32_t len;
  bool isQueued;
  std::vector<std::uint8_t> params;
};
// Shared by every handler and every test, so each dispatch test clears it first.
std::vector<HandlerCall> calls;

std::uint32_t recordingHandler(tagSysParams* sys, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len,
                               bool isQueued) {
  // Copies the whole kKernelParamBytes buffer, not only len bytes, so tests can see what lies past
  // the request.
  calls.push_back({sys, rw, len, isQueued, std::vector<std::uint8_t>(params, params + kKernelParamBytes)});
  return 0;
}

// Replies three bytes.
std::uint32_t replyingHandler(tagSysParams*, std::uint8_t, std::uint8_t* params, std::uint32_t& len, bool) {
  params[0] = 0xA1;
  params[1] = 0xA2;
  params[2] = 0xA3;
  len = 3;
  return 0;
}

// Packs an entry like a queued command handler.
std::uint32_t queueingHandler(tagSysParams*, std::uint8_t, std::uint8_t*, std::uint32_t& len, bool isQueued) {
  len = 0;
  // An entry is added only for a queued call with room in the ring, so each such call raises the
  // reply index by one.
  if (isQueued && gPackedCmdQueue.isFull == 0) RingBufferEnqueue(&gPackedCmdQueue, nullptr);
  return 0;
}

// Refuses its input: nothing queued, reply length 0, non-zero result.
std::uint32_t refusingHandler(tagSysParams*, std::uint8_t, std::uint8_t*, std::uint32_t& len, bool) {
  len = 0;
  return 1;
}

// Transition has two rows on purpose: a later test shows only the first one runs.
const CommandRow kTestRows[] = {
    {CommandId::ArmOrientation, recordingHandler}, {CommandId::Transition, replyingHandler},
    {CommandId::Transition, refusingHandler},      {CommandId::PTPCmd, queueingHandler},
    {CommandId::PTPLParams, refusingHandler},
};

TEST_F(Intake, AnswersEveryPendingPacketInArrivalOrderInOneCycle) {
  client.post([](PluginBase& c) { return c.alloc_GetDeviceVersion(); });
  client.post([](PluginBase& c) { return c.alloc_GetKinematics(); });
  client.post([](PluginBase& c) { return c.alloc_GetARCParams(); });
  // One call drains all three posted requests.
  ClassifyAllCmd();
  ASSERT_EQ(core.replies.size(), 3u);
  EXPECT_EQ(core.replies[0].cmdId, wireId(CommandId::DeviceVersion));
  EXPECT_EQ(core.replies[1].cmdId, wireId(CommandId::Kinematics));
  EXPECT_EQ(core.replies[2].cmdId, wireId(CommandId::ARCParams));
  EXPECT_TRUE(core.pending.empty());
  EXPECT_GE(elapsed[1], elapsed[0]) << "stage stamps 0 and 1 bracket the intake";
}

TEST_F(Intake, UnknownIdIsEchoedWithZeroHeaderBytes) {
  // The command table has no row for this id, so the request is answered by echoing it back.
  core.post(makePacket(CommandId::TCPIPRawCmd, 0x01, {0x12, 0x34}));
  ClassifyAllCmd();
  ASSERT_EQ(core.replies.size(), 1u);
  const Packet& reply = core.replies[0];
  EXPECT_EQ(reply.header[0], 0);
  EXPECT_EQ(reply.header[1], 0);
  EXPECT_EQ(reply.cmdId, wireId(CommandId::TCPIPRawCmd));
  EXPECT_EQ(reply.ctrl, 0x01);
  // Two parameter bytes plus two gives 4.
  EXPECT_EQ(reply.length, 4);
  EXPECT_EQ(reply.params[0], 0x12);
  EXPECT_EQ(reply.params[1], 0x34);
  EXPECT_TRUE(restIsZero(reply, 2));
}

TEST_F(Intake, QueuedRequestIsAnsweredWithTheQueueIndex) {
  // After five enqueues the queued request is answered with 6, so the index is the running enqueue
  // count, which starts one above zero; the request itself adds no entry.
  for (int i = 0; i < 5; ++i) RingBufferEnqueue(&gPackedCmdQueue, nullptr);
  core.post(makePacket(CommandId::TCPIPRawCmd, 0x03, {0x12, 0x34}));
  ClassifyAllCmd();
  ASSERT_EQ(core.replies.size(), 1u);
  const Packet& reply = core.replies[0];
  EXPECT_EQ(reply.cmdId, wireId(CommandId::TCPIPRawCmd));
  EXPECT_EQ(reply.ctrl, 0x03);
  // Eight bytes of index plus two gives 10.
  EXPECT_EQ(reply.length, 10);
  EXPECT_EQ(replyIndex(reply), 6u);
  EXPECT_EQ(reply.header[0] | reply.header[1], 0);
}

TEST_F(Intake, QueuedPacketWaitsWhileTheRingIsFull) {
  // Fills the ring to capacity, which the log below reports as count 128.
  for (std::uint32_t i = 0; i < kPackedCmdQueueSize; ++i) RingBufferEnqueue(&gPackedCmdQueue, nullptr);
  const tagPTPCmd move{1, 200.0f, 0.0f, 0.0f, 0.0f};
  client.post([&](PluginBase& c) { return c.alloc_SetPTPCmd(&move, 1); });
  client.post([](PluginBase& c) { return c.alloc_GetDeviceVersion(); });

  ClassifyAllCmd();
  EXPECT_TRUE(core.replies.empty());
  EXPECT_EQ(core.pending.size(), 2u) << "the refused packet and the one behind it stay pending";
  EXPECT_EQ(core.logs, (std::vector<std::string>{"[ERROR]Queued cmd and ring buffer is full!\r\n",
                                                 "[ERROR]LeftSpace:count:128 left:0\r\n"}));

  // A second intake while still full must not answer the waiting move or the request behind it.
  ClassifyAllCmd();  // still full: refused again, nothing answered
  EXPECT_TRUE(core.replies.empty());

  // Freeing one slot lets the waiting move in on the next intake.
  RingBufferDequeue(&gPackedCmdQueue, nullptr);
  core.logs.clear();
  ClassifyAllCmd();
  ASSERT_EQ(core.replies.size(), 2u);
  EXPECT_EQ(core.replies[0].cmdId, wireId(CommandId::PTPCmd));
  EXPECT_EQ(core.replies[0].ctrl, 0x03);
  EXPECT_EQ(core.replies[0].length, 10);
  // 1 + 128 filling enqueues + 1 for the move gives 130.
  EXPECT_EQ(replyIndex(core.replies[0]), 130u) << "the move took the freed slot";
  EXPECT_EQ(core.replies[1].cmdId, wireId(CommandId::DeviceVersion));
  for (const std::string& line : core.logs) EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
}

TEST_F(Intake, MalformedLengthsAreRefusedWithOneEmptyReply) {
  calls.clear();
  // 0 and 1 are shorter than the two-byte minimum; 2051 and 0xFFFF are longer than the longest
  // request taken.
  for (std::uint16_t length : {0, 1, 2051, 0xFFFF}) {
    SCOPED_TRACE(length);
    core.replies.clear();
    core.logs.clear();
    Packet bad = makePacket(CommandId::ArmOrientation, 0x03, {});
    // The 0xEE fill would show up if any request byte leaked into the reply.
    std::memset(bad.params, 0xEE, sizeof bad.params);
    bad.length = length;
    core.post(bad);
    core.post(makePacket(CommandId::TCPIPRawCmd, 0x00, {0x01}));
    ClassifyCommands(kTestRows);
    ASSERT_EQ(core.replies.size(), 2u) << "the packet behind a refused one is still taken";
    const Packet& reply = core.replies[0];
    EXPECT_EQ(reply.cmdId, wireId(CommandId::ArmOrientation));
    EXPECT_EQ(reply.ctrl, 0x03);
    // Although the control byte asks for the queue, a refused request gets only the empty reply.
    EXPECT_EQ(reply.length, 2) << "no index for a refused request";
    EXPECT_TRUE(restIsZero(reply, 0));
    EXPECT_EQ(core.logs.size(), 1u);
    EXPECT_EQ(core.replies[1].cmdId, wireId(CommandId::TCPIPRawCmd));
  }
  EXPECT_TRUE(calls.empty()) << "no handler runs for a malformed request";
}

TEST_F(Intake, LongestRequestIsTakenWhole) {
  calls.clear();
  std::vector<std::uint8_t> params(kKernelParamBytes, 0x5A);
  core.post(makePacket(CommandId::ArmOrientation, 0x01, params));
  ClassifyCommands(kTestRows);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].len, kKernelParamBytes);
  EXPECT_EQ(calls[0].params, params);
  ASSERT_EQ(core.replies.size(), 1u);
  EXPECT_EQ(core.replies[0].length, kKernelParamBytes + 2);
}

TEST_F(Intake, ShortRequestNeverShowsBytesOfAnEarlierOne) {
  calls.clear();
  // The 148 bytes of 0xEE come first, so any stale byte from them would show past the two bytes of
  // the second request.
  core.post(makePacket(CommandId::ArmOrientation, 0x01, std::vector<std::uint8_t>(148, 0xEE)));
  core.post(makePacket(CommandId::ArmOrientation, 0x01, {0x07, 0x08}));
  ClassifyCommands(kTestRows);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].len, 2u);
  EXPECT_EQ(calls[1].params[0], 0x07);
  EXPECT_EQ(calls[1].params[1], 0x08);
  // The intake clears the buffer between requests, so everything past len is zero.
  EXPECT_TRUE(std::all_of(calls[1].params.begin() + 2, calls[1].params.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(Intake, HandlerGetsTheSystemRecordAndTheRequestAsSent) {
  calls.clear();
  core.post(makePacket(CommandId::ArmOrientation, 0x03, {0x01, 0x02, 0x03}));
  ClassifyCommands(kTestRows);
  ASSERT_EQ(calls.size(), 1u);
  // The handler gets the global system record; rw 1 and isQueued come from the two bits of control
  // byte 0x03.
  EXPECT_EQ(calls[0].sys, &gSysParams);
  EXPECT_EQ(calls[0].rw, 1);
  EXPECT_TRUE(calls[0].isQueued);
  EXPECT_EQ(calls[0].len, 3u);
}

TEST_F(Intake, FirstMatchingRowAnswersAndAnUntouchedLengthEchoes) {
  calls.clear();
  core.post(makePacket(CommandId::Transition, 0x00, {0x09}));
  core.post(makePacket(CommandId::ArmOrientation, 0x00, {0x04, 0x05}));
  ClassifyCommands(kTestRows);
  ASSERT_EQ(core.replies.size(), 2u);
  // 5 is three reply bytes plus two, so the replying row ran and the refusing row with the same id
  // never did.
  EXPECT_EQ(core.replies[0].length, 5) << "the first row of id 51 replies three bytes";
  EXPECT_EQ(core.replies[0].params[0], 0xA1);
  EXPECT_EQ(core.replies[0].params[2], 0xA3);
  // The recording handler leaves len alone, so the two request bytes are echoed: 2 + 2 gives 4.
  EXPECT_EQ(core.replies[1].length, 4);
  EXPECT_EQ(core.replies[1].params[0], 0x04);
  EXPECT_EQ(core.replies[1].params[1], 0x05);
}

TEST_F(Intake, QueuedRepliesCarryTheIndexWhateverTheHandlerDid) {
  core.post(makePacket(CommandId::PTPCmd, 0x03, {0x01}));      // queues: index 2
  core.post(makePacket(CommandId::PTPCmd, 0x03, {0x01}));      // queues: index 3
  core.post(makePacket(CommandId::PTPLParams, 0x03, {0x01}));  // refuses: the previous index
  core.post(makePacket(CommandId::PTPCmd, 0x01, {0x01}));      // not queued: no index
  ClassifyCommands(kTestRows);
  ASSERT_EQ(core.replies.size(), 4u);
  EXPECT_EQ(replyIndex(core.replies[0]), 2u);
  EXPECT_EQ(replyIndex(core.replies[1]), 3u);
  // The refused request adds no entry and reports the index already reached.
  EXPECT_EQ(replyIndex(core.replies[2]), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(core.replies[i].length, 10) << i;
  EXPECT_EQ(core.replies[3].length, 2);
  // Only the two queueing calls added entries.
  EXPECT_EQ(+gPackedCmdQueue.count, 2u);
}

TEST(CommandMessage, EmptyRequestGivesZeroParamsAndALengthTwoReply) {
  CoreStandIn core;
  core.post(makePacket(CommandId::GetAllcmdDone, 0x00, {}));
  tagMessage msg;
  // The 0xAA fill shows any field MessageRead leaves unset.
  std::memset(&msg, 0xAA, sizeof msg);
  ASSERT_EQ(MessageRead(&msg), kMessageTaken);
  EXPECT_EQ(msg.id, 27);
  EXPECT_EQ(msg.rw, 0);
  EXPECT_EQ(msg.isQueued, 0);
  EXPECT_EQ(msg.paramsLen, 0u);
  EXPECT_TRUE(std::all_of(std::begin(msg.params), std::end(msg.params), [](std::uint8_t b) { return b == 0; }));
  MessageWrite(&msg);
  ASSERT_EQ(core.replies.size(), 1u);
  EXPECT_EQ(core.replies[0].length, 2);
  EXPECT_EQ(core.replies[0].cmdId, wireId(CommandId::GetAllcmdDone));
  // The packet was taken by the first read, so a second read finds nothing.
  EXPECT_EQ(MessageRead(&msg), kMessageNone);
}

TEST(CommandMessage, ReplyNeverCarriesMoreThanTheMessageHolds) {
  CoreStandIn core;
  tagMessage msg{};
  msg.id = 9;
  msg.paramsLen = 5000;  // a handler overstating its reply
  MessageWrite(&msg);
  ASSERT_EQ(core.replies.size(), 1u);
  // The reply is clamped to kKernelParamBytes of parameters, two bytes more in length.
  EXPECT_EQ(core.replies[0].length, kKernelParamBytes + 2);
}

}  // namespace ZELOR_TEST_UNIT
