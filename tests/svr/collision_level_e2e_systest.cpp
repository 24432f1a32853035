// SetCollisionLevel is queued: sent during a move it leaves that move alone
// and takes effect for the moves after it. (The simulated drives measure no
// torque, so with detection on and a payload set a move of joint 3 is taken
// for a collision.)
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/wait_for.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

constexpr std::int64_t kModeAlarm = 9;

class CollisionLevelStack : public WholeStack {};

TEST_F(CollisionLevelStack, ALevelSentDuringAMoveActsAfterIt) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  std::unique_ptr<Client> motion = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(control && motion);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  ASSERT_EQ(ask(*control, "SpeedFactor(20)"), "0,{},SpeedFactor(20);");
  // With a payload the observer expects a force on joint 3 that the
  // simulated drives never measure.
  ASSERT_EQ(ask(*control, "SetPayLoad(1.2)"), "0,{},SetPayLoad(1.2);");

  const Four start = feedback_->joints();
  const Four far{60, 120, -150, 90};
  const std::string out = "JointMovJ(60,120,-150,90)";
  ASSERT_EQ(ask(*motion, out), "0,{}," + out + ";");
  ASSERT_TRUE(waitFor([&] { return !near(feedback_->joints(), start, 1.0); }, 10s)) << "the move did not start";
  ASSERT_EQ(ask(*control, "SetCollisionLevel(1)"), "0,{},SetCollisionLevel(1);");
  bool alarmed = false;
  EXPECT_TRUE(waitFor(
      [&] {
        alarmed = alarmed || robotMode() == kModeAlarm;
        return near(feedback_->joints(), far, 0.01);
      },
      40s, 4ms))
      << "the move under way did not reach its end: " << text(feedback_->joints()) << " mode " << robotMode();
  EXPECT_FALSE(alarmed) << "the move under way was stopped by an alarm" << errorIds();
  EXPECT_EQ(ask(*motion, "Sync()", 40s), "0,{},Sync();");

  // The next move runs with detection on.
  const std::string back = "JointMovJ(0,90,-50,0)";
  ASSERT_EQ(ask(*motion, back), "0,{}," + back + ";");
  EXPECT_TRUE(waitFor([&] { return robotMode() == kModeAlarm; }, 20s))
      << "no collision after the level was set: mode " << robotMode() << " " << text(feedback_->joints());
  EXPECT_FALSE(near(feedback_->joints(), start, 0.01)) << "the move after the level ran to its end";
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
