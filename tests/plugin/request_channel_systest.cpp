// The plug-in's request channel in-process against the fake request service:
// the frame a packet becomes, repeats of refused requests, bounded reply
// copies, room in the kernel's queue and waiting for a queue index.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/plugin_lua.h"
#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Drives the plug-in singleton's packet calls directly in this process against a
// FakeRequestService. Each test then checks what the fake recorded: the frames in order, the reply
// index and semaphore values. Each test builds its own fake, so recorded frames and reported
// values start fresh. The last test instead runs a script as a separate program, after a departed
// program has left the channel's lock taken or a reply unread. kJointMove is the command every
// queued request here sends.
const tagPTPCmd kJointMove{4, 10.0f, 20.0f, 30.0f, 40.0f};

// Reads the first eight bytes of the reply's params as a 64-bit index in host byte order. memcpy
// avoids an unaligned read through a pointer cast.
std::uint64_t replyIndex(const Packet* reply) {
  std::uint64_t index = 0;
  std::memcpy(&index, reply->params, sizeof index);
  return index;
}

// Reduces frames to their ids so a whole exchange compares as one vector, e.g. {247, 84} for one
// ask for room followed by one queued command.
std::vector<std::uint16_t> ids(const std::vector<SeenFrame>& frames) {
  std::vector<std::uint16_t> out;
  for (const SeenFrame& f : frames) out.push_back(f.id());
  return out;
}

TEST(PluginChannel, AQueuedJointMoveCrossesAsOneFrameAndReturnsItsIndex) {
  FakeRequestService fake;
  // Ten places are reported, so the first queued command needs one ask for room before it goes
  // out.
  fake.setLeftSpace(10);
  pluginLua& plugin = pluginLua::instance();
  // A second argument of 1 queues the command; the reply carries the index the kernel gave it.
  Packet* reply = plugin.alloc_SetPTPCmd(&kJointMove, 1);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(replyIndex(reply), fake.lastIssuedIndex());
  // Checked apart from the equality above, which a fake that never issued an index would also
  // pass.
  EXPECT_NE(replyIndex(reply), 0u);
  // Replies come from the plug-in and are handed back through freePluginPacket.
  plugin.freePluginPacket(reply);

  const std::vector<SeenFrame> frames = fake.frames();
  ASSERT_EQ(ids(frames), (std::vector<std::uint16_t>{247, 84}));
  const std::uint8_t expected[] = {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x19, 0x00,
                                   0xAA, 0xAA, 0x13, 0x00, 0x54, 0x00, 0x03, 0x04, 0x00, 0x00, 0x20, 0x41,
                                   0x00, 0x00, 0xA0, 0x41, 0x00, 0x00, 0xF0, 0x41, 0x00, 0x00, 0x20, 0x42};
  // Compared byte for byte. The byte after the frame must be zero, so no stale bytes trail the
  // packet.
  EXPECT_EQ(std::memcmp(frames[1].raw.data(), expected, sizeof expected), 0);
  EXPECT_EQ(frames[1].raw[sizeof expected], 0) << "nothing behind the packet";
  EXPECT_EQ(fake.semValue(0), 1);
  // Semaphore 9 at 0, as in the refusal test, means each answer's reply was taken and none is left
  // for the next request.
  EXPECT_EQ(fake.semValue(9), 0);
}

TEST(PluginChannel, ARefusedRequestIsSentAgainUntilExecuted) {
  FakeRequestService fake;
  fake.setLeftSpace(10);
  pluginLua& plugin = pluginLua::instance();
  plugin.freePluginPacket(plugin.alloc_SetPTPCmd(&kJointMove, 1));  // fills the cached space

  // The next two answers refuse, so the same request goes out three times: two refused, one
  // executed.
  fake.refuseNext(2);
  Packet* reply = plugin.alloc_SetPTPCmd(&kJointMove, 1);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(replyIndex(reply), fake.lastIssuedIndex());
  plugin.freePluginPacket(reply);

  const std::vector<SeenFrame> frames = fake.frames();
  // One ask and one send come from the first call, then three sends from the second. There is no
  // second ask because the cache still covers it.
  ASSERT_EQ(ids(frames), (std::vector<std::uint16_t>{247, 84, 84, 84, 84}));
  // Each repeat is byte-identical to the first attempt.
  EXPECT_EQ(frames[2].raw, frames[3].raw);
  EXPECT_EQ(frames[3].raw, frames[4].raw);
  EXPECT_EQ(fake.semValue(9), 0) << "one reply taken per answer";
}

TEST(PluginChannel, AReplyClaimingMoreThanAPacketFillsOnlyThePacket) {
  FakeRequestService fake;
  // The fake answers a 246 request with a length of 4000, far more than a Packet holds. A copy
  // that trusted it would run into the guard bytes.
  fake.claimReplyLength(246, 4000);
  fake.setCurrentIndex(0x1122334455667788ULL);
  // The Packet is followed by 256 guard bytes, all 0x5C, that must survive the reply copy.
  struct Guarded {
    Packet packet;
    std::uint8_t after[256];
  } buffer;
  std::memset(&buffer, 0x5C, sizeof buffer);
  buffer.packet.length = 0;
  buffer.packet.cmdId = 246;
  buffer.packet.ctrl = 0;
  pluginLua& plugin = pluginLua::instance();
  // processTranslate returns 1 for this answered request even though the claimed length was cut to
  // the packet.
  EXPECT_EQ(plugin.processTranslate(&buffer.packet), 1);
  EXPECT_EQ(replyIndex(&buffer.packet), 0x1122334455667788ULL);
  // ASSERT stops at the first overwritten guard byte.
  for (std::uint8_t b : buffer.after) ASSERT_EQ(b, 0x5C);
}

TEST(PluginChannel, QueueRoomIsAskedForWhenTheCacheIsShort) {
  FakeRequestService fake;
  fake.setLeftSpace(2);
  pluginLua& plugin = pluginLua::instance();
  // Cache 0: asked, reported 2, sent; the cache is now 1, short of 2: asked again.
  plugin.freePluginPacket(plugin.alloc_SetPTPCmd(&kJointMove, 1));
  plugin.freePluginPacket(plugin.alloc_SetPTPCmd(&kJointMove, 1));
  // A command sent now, not queued, needs no room.
  plugin.freePluginPacket(plugin.alloc_SetPTPCmd(&kJointMove, 0));
  // One ask comes before each queued send and none before the immediate one.
  EXPECT_EQ(ids(fake.frames()), (std::vector<std::uint16_t>{247, 84, 247, 84, 84}));
}

TEST(PluginChannel, SixtyFourPlacesAreBelievedSixtyFiveAreAskedAgainAfterASecond) {
  FakeRequestService fake;
  // A report of 64 places is taken at face value.
  fake.setLeftSpace(64);
  pluginLua& plugin = pluginLua::instance();
  plugin.freePluginPacket(plugin.alloc_SetPTPCmd(&kJointMove, 1));
  EXPECT_EQ(ids(fake.frames()), (std::vector<std::uint16_t>{247, 84}));
  // The cache now holds 63: the next 62 commands are sent without asking.
  for (int i = 0; i < 62; ++i) plugin.freePluginPacket(plugin.alloc_SetPTPCmd(&kJointMove, 1));
  // Still only one ask after 63 queued commands.
  EXPECT_EQ(fake.count(247), 1u);

  // A report of 65 is not believed, so the plug-in asks again. The helper thread sets 64 once the
  // second ask is seen, so the third ask succeeds.
  fake.setLeftSpace(65);
  std::thread fix([&] {
    waitUntil([&] { return fake.count(247) >= 2; }, kEventDeadline);
    fake.setLeftSpace(64);
  });
  const auto start = Clock::now();
  plugin.freePluginPacket(plugin.alloc_SetPTPCmd(&kJointMove, 1));
  const auto took = Clock::now() - start;
  fix.join();
  EXPECT_EQ(fake.count(247), 3u);
  // The retry waits about a second: at least 900 ms, and under 3 s to allow for slow machines.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 3s);
}

TEST(PluginChannel, WaitCmdDoneAsksOnlyWhenToldToWait) {
  FakeRequestService fake;
  fake.setCurrentIndex(7);
  pluginLua& plugin = pluginLua::instance();
  // A first argument of 0 means no wait, so nothing is sent even though index 100 is ahead.
  plugin.waitCmdDone(0, 100);
  EXPECT_TRUE(fake.frames().empty());
  // The index is already at 7, so one query suffices.
  plugin.waitCmdDone(1, 7);
  EXPECT_EQ(ids(fake.frames()), (std::vector<std::uint16_t>{246}));

  // Below the index it asks every 50 ms until the kernel gets there.
  std::thread advance([&] {
    // The helper lets four queries pass before moving the index to 9, so the wait needs at least a
    // fifth.
    waitUntil([&] { return fake.count(246) >= 4; }, kEventDeadline);
    fake.setCurrentIndex(9);
  });
  plugin.waitCmdDone(1, 9);
  advance.join();
  EXPECT_GE(fake.count(246), 5u);
}

// A program killed after it took the channel's lock and before it handed its
// request over, or one that left a reply unread: the next program is
// answered, with its own replies.
TEST(PluginChannel, TheNextProgramTakesBackTheLockAnEndedOneHeldAndDropsItsReply) {
  using zelor::common::ipc::kSemlibLockSem;
  // Each row names what a departed program left behind: the lock taken, a reply unread, or both.
  struct Row {
    const char* name;
    bool lockHeld;
    bool replyLeft;
  };
  const Row rows[] = {{"lock held", true, false}, {"reply left", false, true}, {"both", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRequestService fake;
    fake.setCurrentIndex(31);
    if (row.lockHeld) {
      // A child takes the lock and exits at once, so its holder is gone when the next program
      // runs. Exit status 0 means the take succeeded.
      const pid_t holder = fork();
      if (holder == 0) _exit(dsem_p_nowait(fake.semaphores(), kSemlibLockSem) == 0 ? 0 : 1);
      int status = 0;
      ASSERT_EQ(waitpid(holder, &status, 0), holder);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was not free to take";
      ASSERT_EQ(fake.semValue(kSemlibLockSem), 0);
    }
    // A reply of 5 for the current-index request is left for the plug-in's client. A program that
    // read it as its own answer would print 5, not 31.
    if (row.replyLeft) fake.leaveReply(pluginLua::kClient, FakeRequestService::kCurrentIndex, 5);
    const ProcessResult r = runSrc0("io.write('index ', GetQueuedCmdCurrentIndex(), '\\n')\n", kEventDeadline);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("index 31\n"), std::string::npos) << r.out << r.err;
    // The lock must be free again after the program ends.
    EXPECT_EQ(fake.semValue(kSemlibLockSem), 1);
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
