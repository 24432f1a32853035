// A move taken while an alarm is raised, on the whole stack: answered 0, it
// runs once the alarm is gone; otherwise it is refused when taken. For an
// alarm that ClearError() clears (a target out of reach) and for one that
// only a jog ends (joint 1 beyond its limit, left by MoveJog(J1-)).
#include <cstdio>
#include <functional>
#include <string>

#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr std::int64_t kModeError = 9;
constexpr double kJointTolerance = 0.05;

std::string jointMovJ(const Four& j) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "JointMovJ(%.2f,%.2f,%.2f,%.2f)", j[0] + 0.0, j[1] + 0.0, j[2] + 0.0, j[3] + 0.0);
  return buf;
}

class AlarmMoveStack : public EnabledStack {
 protected:
  bool jointsReach(const Four& target, std::chrono::milliseconds timeout) {
    return waitFor([&] { return near(feedback_->joints(), target, kJointTolerance); }, timeout);
  }
};

TEST_F(AlarmMoveStack, AMoveTakenDuringAnAlarmRunsAfterItOrIsRefused) {
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  ASSERT_TRUE(atRest(15s));

  struct Case {
    const char* alarm;
    std::function<void()> raise;
    std::function<void()> leave;
    bool runs;  // the move taken in the alarm runs after it, or else is refused
  };
  const Case cases[] = {
      {"a target out of reach, ClearError()",
       [&] { ASSERT_EQ(ask(*motion_, "MovJ(5000,5000,0,0)"), "0,{},MovJ(5000,5000,0,0);"); },
       [&] { ASSERT_EQ(ask(*control_, "ClearError()"), "0,{},ClearError();"); }, true},
      {"joint 1 beyond its limit, MoveJog(J1-), MoveJog(), ClearError()",
       [&] { ASSERT_EQ(ask(*motion_, "MoveJog(J1+)"), "0,{},MoveJog(J1+);"); },
       [&] {
         const Four at = feedback_->joints();
         ASSERT_EQ(ask(*motion_, "MoveJog(J1-)"), "0,{},MoveJog(J1-);");
         ASSERT_TRUE(waitFor([&] { return robotMode() != kModeError && feedback_->joints()[0] < at[0] - 5; },
                             kEventDeadline))
             << "the jog did not leave the limit: mode " << robotMode();
         ASSERT_EQ(ask(*motion_, "MoveJog()"), "0,{},MoveJog();");
         ASSERT_TRUE(atRest(15s));
         ASSERT_EQ(ask(*control_, "ClearError()"), "0,{},ClearError();");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alarm);
    ASSERT_TRUE(atRest(15s));
    const Four home = feedback_->joints();
    ASSERT_NO_FATAL_FAILURE(c.raise());
    ASSERT_TRUE(waitFor([&] { return robotMode() == kModeError; }, 30s)) << "no alarm: mode " << robotMode();
    ASSERT_TRUE(atRest(15s));
    // Back where the arm stood before the alarm, joint 1 turned a little.
    const Four target = {std::round(home[0]) + 10, std::round(home[1]), std::round(home[2]), std::round(home[3])};
    const std::string line = jointMovJ(target);
    const std::string reply = ask(*motion_, line);
    std::printf("%s: %s answered %s\n", c.alarm, line.c_str(), reply.c_str());
    ASSERT_NO_FATAL_FAILURE(c.leave());
    if (c.runs) {
      EXPECT_EQ(reply, "0,{}," + line + ";");
    } else {
      EXPECT_EQ(reply, "-1,{}," + line + ";");
    }
    if (reply == "0,{}," + line + ";") {
      EXPECT_TRUE(jointsReach(target, 30s)) << "a move answered 0 did not run: joints " << text(feedback_->joints())
                                            << " mode " << robotMode();
    } else {
      EXPECT_TRUE(lastJointMove(1s, kEventDeadline).has_value());
      EXPECT_FALSE(near(feedback_->joints(), target, kJointTolerance)) << "a refused move ran";
    }
    // The next move runs: nothing was left behind.
    ASSERT_TRUE(atRest(30s));
    const Four back = {target[0] - 5, target[1], target[2], target[3]};
    EXPECT_EQ(ask(*motion_, jointMovJ(back)), "0,{}," + jointMovJ(back) + ";");
    EXPECT_TRUE(jointsReach(back, 30s)) << "joints " << text(feedback_->joints()) << " mode " << robotMode();
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
