// The external control point through packets: switch and frame are stored,
// read back, and leave a placeholder when sent queued; a frame that is not
// all finite, or a request cut short, changes nothing and queues nothing.
#include "algs/src/control/command/ecp_handlers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "algs/src/common/kernel/packed_cmd.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/algs/support/kernel_commands.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::KernelCommands;
using zelor::test::makePacket;
using zelor::test::replyIndex;
using zelor::test::replyRecord;

constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kWriteQueued = 0x03;
// NaN and infinity are the values the frame check must refuse.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class ExternalControlPoint : public KernelCommands {};

TEST_F(ExternalControlPoint, SwitchIsStoredAndReadBack) {
  // A write with byte 1 stores 1 in eCPFlag and replies without parameters.
  EXPECT_EQ(exchange(makePacket(CommandId::ECPSwitch, kWrite, {1})).length, 2);
  EXPECT_EQ(gSysParams.eCPFlag, 1);
  EXPECT_TRUE(logged("Command OnECPSwitch isQueued:0\r\n"));
  EXPECT_TRUE(logged("ECP 1\r\n"));
  const Packet read = exchange(makePacket(CommandId::ECPSwitch, kRead, {}));
  ASSERT_EQ(read.length, 3);
  EXPECT_EQ(read.params[0], 1);
}

TEST_F(ExternalControlPoint, FrameIsStoredUnderItsIndexAndReadBackWhole) {
  // The index is preset because the written frame carries only x, y, z and r; the read returns the
  // whole tool record with the index untouched.
  gSysParams.ecpParams.index = 3;
  const tagCoordParams frame{10.5f, -20.0f, 3.25f, 90.0f};
  EXPECT_EQ(exchange(makePacket(CommandId::ECPSet, kWrite, &frame, sizeof frame)).length, 2);
  EXPECT_TRUE(logged("Command OnECPSet:10.500 -20.000 3.250 90.000\r\n"));
  const auto got = replyRecord<tagToolParams>(exchange(makePacket(CommandId::ECPSet, kRead, {})));
  // The unary plus hands EXPECT_EQ a copied value instead of a reference to the record's member.
  EXPECT_EQ(+got.index, 3u) << "the index is kept";
  EXPECT_EQ(+got.x, 10.5f);
  EXPECT_EQ(+got.y, -20.0f);
  EXPECT_EQ(+got.z, 3.25f);
  EXPECT_EQ(+got.r, 90.0f);
}

TEST_F(ExternalControlPoint, QueuedWritesApplyAtOnceAndLeavePlaceholders) {
  const tagCoordParams frame{1, 2, 3, 4};
  // enqueued() starts at 1, so the two placeholders take indices 2 and 3 while the values apply at
  // once.
  EXPECT_EQ(replyIndex(exchange(makePacket(CommandId::ECPSwitch, kWriteQueued, {1}))), 2u);
  EXPECT_EQ(replyIndex(exchange(makePacket(CommandId::ECPSet, kWriteQueued, &frame, sizeof frame))), 3u);
  EXPECT_EQ(gSysParams.eCPFlag, 1);
  EXPECT_EQ(+gSysParams.ecpParams.r, 4.0f);
  EXPECT_EQ(entryType(0), kPackedParamPlaceholder);
  EXPECT_EQ(entryType(1), kPackedParamPlaceholder);
  EXPECT_TRUE(logged("Command OnECPSwitch isQueued:1\r\n"));
  // A queued read applies nothing and queues nothing.
  exchange(makePacket(CommandId::ECPSwitch, 0x02, {}));
  EXPECT_EQ(enqueued(), 3u);
}

TEST_F(ExternalControlPoint, RefusedWritesChangeNothingAndQueueNothing) {
  // Index 2 with frame 1, 2, 3, 4: every refused write must leave these bytes exactly as they are.
  const tagToolParams before{2, 1, 2, 3, 4};
  struct Case {
    const char* what;
    tagCoordParams frame;
    std::size_t size;
  };
  // Three frames hold a NaN or infinity; the fourth is sent as 12 of its 16 bytes.
  const Case cases[] = {
      {"NaN x", {kNaN, 0, 0, 0}, 16}, {"infinite r", {0, 0, 0, -kInf}, 16}, {"NaN z", {0, 0, kNaN, 0}, 16},
      {"cut short", {5, 6, 7, 8}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSysParams.ecpParams = before;
    const std::uint64_t previous = enqueued();
    EXPECT_EQ(exchange(makePacket(CommandId::ECPSet, kWrite, &c.frame, c.size)).length, 2);
    // A refused queued write answers the index enqueued() gave before it, so nothing was queued.
    EXPECT_EQ(replyIndex(exchange(makePacket(CommandId::ECPSet, kWriteQueued, &c.frame, c.size))), previous);
    EXPECT_EQ(std::memcmp(&gSysParams.ecpParams, &before, sizeof before), 0);
  }
  gSysParams.eCPFlag = 1;
  // An empty queued switch request queues nothing and leaves the flag at 1.
  EXPECT_EQ(replyIndex(exchange(makePacket(CommandId::ECPSwitch, kWriteQueued, {}))), enqueued());
  EXPECT_EQ(gSysParams.eCPFlag, 1) << "an empty switch request is not taken as off";
}

}  // namespace ZELOR_TEST_UNIT
