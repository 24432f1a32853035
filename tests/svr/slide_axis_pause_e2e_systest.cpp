// A waited MovJExt through a pause of the robot, on the whole stack with the
// slide rail: the pause holds the rail, which is not a stall however long it
// lasts; Continue() takes the rail on and the move is answered at its
// arrival; a stop that ends the pause instead ends the wait as a failure.
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "modules/rpc_api/moves/slide_axis_wait.h"
#include "tests/svr/support/slide_rail.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using zelor::modules::rpcExecuteApis::kAxisStallLimit;

constexpr double kTarget = 150.0;
const std::string kWaitedMove = "MovJExt(150,SpeedE=10,Sync=1)";

class SlideAxisPause : public SlideRailStack {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start("0,-90,-50,0"));
    rail_ = std::make_unique<SlideRail>();
    ASSERT_NO_FATAL_FAILURE(rail_->start());
    SlideRail::putMarker();
    ASSERT_TRUE(waitFor([&] { return ask(30003, "MovJExt(0)", 20s) == "0,{},MovJExt(0);"; }, 30s, 100ms)) << explain();
    ASSERT_EQ(ask(29999, "EnableRobot()", 25s), "0,{},EnableRobot();");
    ASSERT_TRUE(waitFor([&] { return rail_->enabled(); }, 15s)) << explain();
  }

  // The waited move sent, the rail seen on its way, then paused; the rail
  // stands for longer than the wait's stall limit while the move is still
  // unanswered.
  void pauseTheWaitedMove() {
    ASSERT_TRUE(post(30003, kWaitedMove));
    ASSERT_TRUE(waitFor([&] { return rail_->position() > 5.0; }, kEventDeadline)) << explain();
    ASSERT_EQ(ask(29999, "Pause()", 20s), "0,{},Pause();");
    const double held = rail_->position();
    ASSERT_LT(held, kTarget - 1.0) << "the rail arrived before the pause; " << explain();
    ASSERT_TRUE(standsFor(kAxisStallLimit + 2s, 90s)) << "the rail did not stand during the pause; " << explain();
    EXPECT_EQ(answer(30003, 300ms), "") << "the waited move was answered during the pause; " << explain();
  }

  // The rail's position unchanged for `still`, within `timeout`.
  bool standsFor(std::chrono::milliseconds still, std::chrono::milliseconds timeout) {
    double last = rail_->position();
    auto since = Clock::now();
    return waitFor(
        [&] {
          const double now = rail_->position();
          if (!(std::fabs(now - last) <= 1e-4)) {
            last = now;
            since = Clock::now();
          }
          return Clock::now() - since >= still;
        },
        timeout, 20ms);
  }
};

TEST_F(SlideAxisPause, AWaitedMoveGoesOnThroughAPauseAndAnswersAtItsArrival) {
  ASSERT_NO_FATAL_FAILURE(pauseTheWaitedMove());
  ASSERT_EQ(ask(29999, "Continue()", 20s), "0,{},Continue();");
  EXPECT_EQ(answer(30003, 60s), "0,{}," + kWaitedMove + ";") << explain();
  EXPECT_NEAR(rail_->position(), kTarget, kArrived) << explain();
}

TEST_F(SlideAxisPause, AStopThatEndsThePauseEndsTheWaitAsAFailure) {
  ASSERT_NO_FATAL_FAILURE(pauseTheWaitedMove());
  const double held = rail_->position();
  ASSERT_EQ(ask(29999, "End()", 20s), "0,{},End();");
  EXPECT_EQ(answer(30003, 30s), "-1,{}," + kWaitedMove + ";") << explain();
  EXPECT_NEAR(rail_->position(), held, kArrived) << "the stop moved the rail on; " << explain();
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
