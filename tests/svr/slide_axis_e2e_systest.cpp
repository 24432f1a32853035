// MovJExt and SyncAll on the whole stack with the slide rail: the simulated
// drive and tramlet started as the run command's slide option starts them.
// A synchronous move answers only once the axis is there, a move without
// sync answers at once and SyncAll waits for the arrival, a negative target
// is refused and the axis stays. The axis is moved only through the text
// ports and read from the link's status memory: a second link in this
// process would number its commands apart from the kernel's and confuse the
// driver's completion reports.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/svr/support/slide_rail.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

using SlideAxisStack = SlideRailStack;

TEST_F(SlideAxisStack, MovJExtWaitsForTheAxisSyncAllForItsArrival) {
  ASSERT_NO_FATAL_FAILURE(start("0,-90,-50,0"));
  rail_ = std::make_unique<SlideRail>();
  ASSERT_NO_FATAL_FAILURE(rail_->start());
  ASSERT_NEAR(rail_->position(), 0.0, kArrived);

  // Without the marker the link takes the driver for absent.
  EXPECT_EQ(ask(30003, "MovJExt(0)", 20s), "-1,{},MovJExt(0);");
  SlideRail::putMarker();
  // The link looks for the marker now and then: online once a move to where
  // the axis stands is taken.
  ASSERT_TRUE(waitFor([&] { return ask(30003, "MovJExt(0)", 20s) == "0,{},MovJExt(0);"; }, 30s, 100ms)) << explain();

  // Enabling the arm enables the slide axis too.
  ASSERT_EQ(ask(29999, "EnableRobot()", 25s), "0,{},EnableRobot();");
  ASSERT_TRUE(waitFor([&] { return rail_->enabled(); }, 15s)) << explain();

  // Slow enough to be watched: the rate scales every slide speed to a tenth,
  // and the arm's joint speed ratio is the one MovJExt restores afterwards.
  ASSERT_EQ(ask(29999, "SpeedFactor(10)", 20s), "0,{},SpeedFactor(10);");
  ASSERT_EQ(ask(29999, "SpeedJ(20)", 20s), "0,{},SpeedJ(20);");
  ASSERT_EQ(ask(29999, "Sync()", 30s), "0,{},Sync();");

  // With sync the answer comes once the axis is at 50, after it was seen on
  // its way there.
  {
    std::atomic<bool> answered{false};
    std::atomic<bool> seenMoving{false};
    std::thread watch([&] {
      while (!answered) {
        const double at = rail_->position();
        if (at > 1.0 && at < 49.0) seenMoving = true;
        std::this_thread::sleep_for(5ms);
      }
    });
    const std::string line = "MovJExt(50,speede=50,sync=1)";
    const std::string reply = ask(30003, line, 60s);
    const double atReply = rail_->position();
    answered = true;
    watch.join();
    ASSERT_EQ(reply, "0,{}," + line + ";") << explain();
    EXPECT_NEAR(atReply, 50.0, kArrived) << "answered before the axis arrived; " << explain();
    EXPECT_TRUE(seenMoving) << "the axis was never seen between 0 and 50 before the answer";
  }

  // No sync: the answer comes while the axis is still on its way.
  const std::string line = "MovJExt(20)";
  const std::string reply = ask(30003, line, 20s);
  const auto answeredAt = Clock::now();
  const double atReply = rail_->position();
  ASSERT_EQ(reply, "0,{}," + line + ";") << explain();
  EXPECT_GT(atReply, 25.0) << "MovJExt(20) answered only near its end; " << explain();
  // The restored speed is the arm's 20 % as a fraction: 30 units at a
  // tenth of 20 % of 500 units/s take about 3 s, not a fraction of one.
  EXPECT_TRUE(staysFalse([&] { return std::fabs(rail_->position() - 20.0) <= kArrived; }, 1500ms))
      << "the axis arrived too fast for the restored speed; " << explain();

  // SyncAll answers once the axis has arrived.
  const std::string synced = ask(29999, "SyncAll()", 60s);
  const double atSynced = rail_->position();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - answeredAt);
  ASSERT_EQ(synced, "0,{},SyncAll();") << explain();
  EXPECT_NEAR(atSynced, 20.0, kArrived) << "SyncAll answered before the axis arrived, " << waited.count()
                                        << " ms after the move; " << explain();

  // A negative target, or one beyond the axis's limits (0 to 1000), is
  // refused and the axis takes no command: the driver would drop the move
  // while the command answered success.
  const auto before = rail_->status();
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(ask(30003, "MovJExt(-5)", 20s), "-40001,{},MovJExt(-5);");
  EXPECT_EQ(ask(30003, "MovJExt(2000,sync=1)", 20s), "-40001,{},MovJExt(2000,sync=1);");
  EXPECT_TRUE(staysFalse(
      [&] {
        const auto now = rail_->status();
        return !now || now->cmdIndex != before->cmdIndex || std::fabs(now->position - before->position) > kArrived;
      },
      1s))
      << "the axis moved or took a command after a refused MovJExt; " << explain();
  EXPECT_NEAR(rail_->position(), 20.0, kArrived) << explain();
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
