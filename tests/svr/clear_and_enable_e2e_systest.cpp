// ClearError and EnableRobot on the whole stack, each command sent the moment
// the last one answered: a move out of reach raises an alarm; after the clear
// the next move runs, with or without an enable between; a clear that the
// alarm outlives is no success; EnableRobot answers only once the status
// record shows the robot enabled.
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr std::size_t kRobotModeAt = 24;
constexpr std::int64_t kModeEnabled = 5;
constexpr std::int64_t kModeError = 9;
const std::string kOutOfReach = "MovJ(5000,5000,0,0)";

std::int64_t robotModeOf(const std::vector<char>& packet) {
  std::int64_t mode = -1;
  if (packet.size() >= kRobotModeAt + sizeof mode) std::memcpy(&mode, packet.data() + kRobotModeAt, sizeof mode);
  return mode;
}

using ClearAndEnableStack = WholeStack;

TEST_F(ClearAndEnableStack, TheMoveAfterAClearedAlarmRuns) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  const std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  const std::unique_ptr<Client> motion = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(control && motion);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");

  struct Case {
    const char* name;
    bool enableBetween;  // EnableRobot between the clear and the move
    Four offset;         // of the target from where the arm stands
  };
  const Case cases[] = {
      {"clear, enable, move", true, {20, -30, -20, 15}},
      {"clear, move", false, {-20, 30, 20, -15}},
      {"clear, enable, move again", true, {15, 15, -10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ask(*motion, kOutOfReach), "0,{}," + kOutOfReach + ";");
    ASSERT_TRUE(waitFor([&] { return robotModeOf(feedback_->latest()) == kModeError; }, kEventDeadline))
        << "mode " << robotModeOf(feedback_->latest());
    const Four start = feedback_->pose();

    EXPECT_EQ(ask(*control, "ClearError()"), "0,{},ClearError();");
    EXPECT_EQ(word(robot_map::kIsErr), 0) << "error word when ClearError answered";
    if (c.enableBetween) {
      EXPECT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
    }
    EXPECT_EQ(ask(*control, "RobotMode()"), "0,{5},RobotMode();");

    const Four target = {start[0] + c.offset[0], start[1] + c.offset[1], start[2] + c.offset[2],
                         start[3] + c.offset[3]};
    const std::string line = movJ(target);
    ASSERT_EQ(ask(*motion, line), "0,{}," + line + ";");
    ASSERT_TRUE(arrivedAt(target, 15s)) << "start " << text(start) << " target " << text(target) << " pose "
                                        << text(feedback_->pose()) << " mode " << robotModeOf(feedback_->latest());
  }
}

TEST_F(ClearAndEnableStack, AClearThatTheAlarmOutlivesIsNoSuccess) {
  // Joint 1 beyond its soft limit: the alarm comes back at once.
  ASSERT_NO_FATAL_FAILURE(start("140,90,-50,0"));
  const std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(control);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  ASSERT_TRUE(waitFor([&] { return word(robot_map::kIsErr) == 1; }, kEventDeadline));

  const auto sentAt = Clock::now();
  EXPECT_EQ(ask(*control, "ClearError()"), "-1,{},ClearError();");
  EXPECT_LT(Clock::now() - sentAt, 5s) << "the clear waits with a bound";
  EXPECT_EQ(ask(*control, "RobotMode()"), "0,{9},RobotMode();");
}

TEST_F(ClearAndEnableStack, EnableRobotAnswersOnceTheRecordShowsItEnabled) {
  // Commands from the moment the ports listen: the status record may not be
  // written yet.
  ASSERT_NO_FATAL_FAILURE(startProcesses("0,90,-50,0"));
  const std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(control);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  EXPECT_EQ(ask(*control, "RobotMode()"), "0,{5},RobotMode();");

  // Again from the disabled robot, with the record running.
  ASSERT_EQ(ask(*control, "DisableRobot()"), "0,{},DisableRobot();");
  ASSERT_TRUE(waitFor([&] { return word(robot_map::kIsDisabled) == 1; }, kEventDeadline));
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  EXPECT_EQ(ask(*control, "RobotMode()"), "0,{5},RobotMode();");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
