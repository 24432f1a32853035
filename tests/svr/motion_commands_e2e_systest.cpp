// Arc, Sync, MoveJog and SyncAll on the whole stack: the arc ends where it
// was sent, Sync answers only once it has, a joint jog moves joint 1 and
// stops on MoveJog(), and SyncAll without a slide rail ends with the queue.
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

std::string arc(const Four& middle, const Four& end) {
  char buf[300];
  std::snprintf(buf, sizeof buf, "Arc(%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f)", middle[0], middle[1], middle[2],
                middle[3], end[0], end[1], end[2], end[3]);
  return buf;
}

using MotionCommandsStack = WholeStack;

TEST_F(MotionCommandsStack, ArcSyncJogAndSyncAll) {
  // Left-handed, as the kernel's arm orientation starts.
  ASSERT_NO_FATAL_FAILURE(start("0,-90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  ASSERT_TRUE(atRest(kEventDeadline));

  const Four rest = feedback_->pose();
  const Four middle = {rest[0] + 20, rest[1] + 20, rest[2], rest[3]};
  const Four end = {rest[0] + 40, rest[1], rest[2], rest[3]};
  const std::string line = arc(middle, end);
  ASSERT_EQ(command(30003, line, "0,{}," + line + ";", 20s), "0,{}," + line + ";");
  const std::string synced = command(29999, "Sync()", "0,{},Sync();", 30s);
  const Four whenSynced = feedback_->pose();
  EXPECT_EQ(synced, "0,{},Sync();");
  // The feedback trails the kernel by a packet at most.
  EXPECT_TRUE(waitFor([&] { return near(feedback_->pose(), end, 0.01); }, 200ms))
      << "rest " << text(rest) << " end " << text(end) << " pose " << text(feedback_->pose());
  EXPECT_TRUE(near(whenSynced, end, 0.5)) << "Sync answered at " << text(whenSynced) << ", far from the end";
  EXPECT_TRUE(linesWith("alarm").empty()) << linesWith("alarm");

  const Four before = feedback_->joints();
  // A jog lasts as long as the connection that started it: one client jogs
  // and stops. The jog's frame loads and packets are several exchanges: slow
  // under load.
  const std::unique_ptr<Client> jogger = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(jogger);
  ASSERT_EQ(ask(*jogger, "MoveJog(j1+,CoordType=1)", 20s), "0,{},MoveJog(j1+,CoordType=1);");
  EXPECT_TRUE(waitFor([&] { return feedback_->joints()[0] > before[0] + 0.1; }, kEventDeadline))
      << "joint 1 did not move";
  ASSERT_EQ(ask(*jogger, "MoveJog()", 20s), "0,{},MoveJog();");
  jogger->close();
  EXPECT_TRUE(atRest(kEventDeadline)) << "joint 1 went on moving";
  EXPECT_GT(feedback_->joints()[0], before[0] + 0.1) << "from " << text(before) << " to " << text(feedback_->joints());

  EXPECT_EQ(command(29999, "SyncAll()", "0,{},SyncAll();", kEventDeadline), "0,{},SyncAll();");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
