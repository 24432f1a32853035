// Collision commands through packets: the level switches detection and takes
// the level's thresholds from the project's collision settings; thresholds
// are stored and read back; values that are not finite, empty level
// requests and unknown levels change nothing.
#include "algs/src/control/command/collision_handlers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "algs/src/PTP/pipeline/entry_exec.h"
#include "algs/src/PTP/pipeline/pre_deal_data.h"
#include "algs/src/common/kernel/collision_detection.h"
#include "algs/src/common/kernel/dynamics_state.h"
#include "algs/src/common/kernel/packed_cmd.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/algs/support/kernel_commands.h"
#include "utils/json/parameter_globals.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::KernelCommands;
using zelor::test::makePacket;
using zelor::test::replyIndex;
using zelor::test::replyRecord;

// Control bytes: bit 0 asks for a write and bit 1 for the queue, so 0x03 is a queued write.
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kWriteQueued = 0x03;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class CollisionCommands : public KernelCommands {
 protected:
  void SetUp() override {
    KernelCommands::SetUp();
    // The project's collision settings are saved here and put back in TearDown, so the filled
    // table below does not leak into other tests.
    saved = m_st_collisionParams;
    // Joint j, level L: 10 j + L.
    for (int j = 0; j < 6; ++j) {
      // Level L reads column L − 1: joint 2 at level 1 gets 10·2 + 0 + 1 = 21.
      for (int l = 0; l < 5; ++l) m_st_collisionParams.torDiff[j][l] = static_cast<float>(10 * j + l + 1);
    }
    // Starting from kBefore lets a test tell whether the thresholds were written at all.
    gTorDiffParams = kBefore;
    gIsCollisionDect = 1;
  }
  void TearDown() override {
    m_st_collisionParams = saved;
    gTorDiffParams = {};
    gIsCollisionDect = 0;
    KernelCommands::TearDown();
  }
  // Compares bytes, so the four floats must match bit for bit.
  bool thresholdsAre(const tagTorDiffParams& want) const {
    return std::memcmp(&gTorDiffParams, &want, sizeof want) == 0;
  }

  // None of these values is a whole number from the filled table, so any overwrite shows.
  static constexpr tagTorDiffParams kBefore{{0.5f, 0.25f, 0.125f, 2.0f}};
  st_collisionParams saved{};
};

TEST_F(CollisionCommands, LevelSwitchesDetectionAndTakesThatLevelsThresholds) {
  struct Case {
    std::uint8_t level;
    std::uint8_t detection;
    tagTorDiffParams thresholds;
  };
  // Level 0 turns detection off and keeps the thresholds, levels 6 and 255 change nothing, and
  // level 5 takes column 4, which gives 10j + 5 for the first four joints.
  const Case cases[] = {
      {1, 1, {{1, 11, 21, 31}}}, {5, 1, {{5, 15, 25, 35}}}, {0, 0, kBefore},
      {6, 1, kBefore},           {255, 1, kBefore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    gTorDiffParams = kBefore;
    gIsCollisionDect = 1;
    // The read follows the write with no reset between them, so its checks hold whether or not a
    // read changes anything.
    for (std::uint8_t ctrl : {kWrite, kRead}) {
      const Packet reply = exchange(makePacket(CommandId::SetTorDiffLevel, ctrl, {c.level, 8, 9, 10}));
      // The length counts two bytes beyond the parameters, so 6 means all four request bytes are
      // echoed.
      ASSERT_EQ(reply.length, 6) << "the reply repeats the request";
      EXPECT_EQ(reply.params[0], c.level);
      EXPECT_EQ(reply.params[3], 10);
      EXPECT_EQ(gIsCollisionDect, c.detection);
      EXPECT_TRUE(thresholdsAre(c.thresholds));
    }
  }
}

// Queued, the level takes its place in the queue and acts when its entry is
// executed, after the moves before it.
TEST_F(CollisionCommands, AQueuedLevelActsWhenItsEntryRuns) {
  gIsCollisionDect = 0;
  const std::uint64_t before = enqueued();
  const Packet reply = exchange(makePacket(CommandId::SetTorDiffLevel, kWriteQueued, {3, 0, 0, 0}));
  // No entry is queued before the level's own, so its index is exactly one above the count taken
  // first.
  EXPECT_EQ(replyIndex(reply), before + 1) << "answered with its own queue index";
  EXPECT_EQ(enqueued(), before + 1);
  EXPECT_EQ(gIsCollisionDect, 0) << "acted before its turn";
  EXPECT_TRUE(thresholdsAre(kBefore));

  // The first entry in the queue, which is the one this request added.
  const PackedBaseCmd queued = entry(0);
  ASSERT_EQ(queued.type, kPackedCollisionLevel);
  EXPECT_EQ(queued.body.collisionLevel, 3);
  static PreDealData run{};
  run.type = queued.type;
  run.packedCmd = queued;
  // kInstant: the level entry completes in one step rather than lasting like a move.
  EXPECT_EQ(ExecuteEntry(run, true), EntryStep::kInstant);
  EXPECT_EQ(gIsCollisionDect, 1);
  EXPECT_TRUE(thresholdsAre({{3, 13, 23, 33}}));

  // Level 0 sent through the queue also turns detection off.
  run.packedCmd.body.collisionLevel = 0;
  ExecuteEntry(run, true);
  EXPECT_EQ(gIsCollisionDect, 0);
}

TEST_F(CollisionCommands, LevelTwoAlsoLogsTheSixJoints) {
  exchange(makePacket(CommandId::SetTorDiffLevel, kWrite, {2, 0, 0, 0}));
  // Level 2 reads column 1, so the six joints log 2, 12, 22, 32, 42 and 52, and then the four
  // stored thresholds are logged.
  EXPECT_TRUE(logged("Command OnSetTorDiffLevel params:2.000 12.000 22.000 32.000  42.000 52.000;\r\n"));
  EXPECT_TRUE(logged("Command OnSetTorDiffLevel params:2.000 12.000 22.000 32.000;gIsCollisionDect:1;level:2\r\n"));
}

TEST_F(CollisionCommands, ALevelRequestWithoutItsByteChangesNothing) {
  for (std::uint8_t ctrl : {kWrite, kRead}) {
    core.logs.clear();
    const Packet reply = exchange(makePacket(CommandId::SetTorDiffLevel, ctrl, {}));
    // Length 2 means no parameter bytes came back.
    EXPECT_EQ(reply.length, 2);
    EXPECT_EQ(gIsCollisionDect, 1) << "not taken as level 0";
    EXPECT_TRUE(thresholdsAre(kBefore));
    // Exactly one log line for a request with no level byte.
    EXPECT_EQ(core.logs.size(), 1u);
  }
}

TEST_F(CollisionCommands, ThresholdsAreStoredWhenFiniteAndNeverQueued) {
  const tagTorDiffParams sent{{3.0f, -1.0f, 0.5f, 7.25f}};
  // Index 1 is the value a queued request gets when no entry is added, so the thresholds were
  // stored at once rather than queued.
  EXPECT_EQ(replyIndex(exchange(makePacket(CommandId::CollisionThreshold, kWriteQueued, &sent, sizeof sent))), 1u);
  EXPECT_TRUE(thresholdsAre(sent)) << "negative thresholds are taken as sent";
  EXPECT_TRUE(logged("Command OnCollisionThreshold params:3.000 -1.000 0.500 7.250 \r\n"));
  // A read returns the stored record, which must match what was sent.
  EXPECT_TRUE(
      thresholdsAre(replyRecord<tagTorDiffParams>(exchange(makePacket(CommandId::CollisionThreshold, kRead, {})))));

  // Each joint gets NaN or infinity in turn while the next one is set to 99, so a store of only
  // part of the record would show.
  for (int j = 0; j < 4; ++j) {
    tagTorDiffParams bad = sent;
    bad.torDiff[j] = (j % 2 == 0) ? kNaN : std::numeric_limits<float>::infinity();
    bad.torDiff[(j + 1) % 4] = 99.0f;
    EXPECT_EQ(exchange(makePacket(CommandId::CollisionThreshold, kWrite, &bad, sizeof bad)).length, 2);
    EXPECT_TRUE(thresholdsAre(sent)) << "joint " << j;
  }
  // Twelve bytes are one float short of the record, so the write is refused with an empty reply.
  EXPECT_EQ(exchange(makePacket(CommandId::CollisionThreshold, kWrite, &sent, 12)).length, 2);
  EXPECT_TRUE(thresholdsAre(sent));
}

}  // namespace ZELOR_TEST_UNIT
