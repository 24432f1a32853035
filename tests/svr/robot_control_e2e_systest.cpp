// Robot control on the whole stack: an alarm cleared by ClearError, the status
// reads and kinematics against the real kernel, Pause / Continue / ResetRobot
// of a running move, and DisableRobot.
#include <cstdlib>

#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// The feedback packet holds the robot mode as an 8-byte integer starting at byte 24.
constexpr std::size_t kRobotModeAt = 24;
constexpr std::int64_t kModeEnabled = 5;
constexpr std::int64_t kModeError = 9;

// Returns -1 for a packet shorter than 32 bytes (24 + 8), so a short or empty packet never matches
// mode 5 or mode 9. memcpy avoids an unaligned read.
std::int64_t robotModeOf(const std::vector<char>& packet) {
  std::int64_t mode = -1;
  if (packet.size() >= kRobotModeAt + sizeof mode) std::memcpy(&mode, packet.data() + kRobotModeAt, sizeof mode);
  return mode;
}

using RobotControlStack = WholeStack;

// The queue on 30003 accepts MovJ(5000,5000,0,0) with 0, but the robot then goes to mode 9. After
// that, EnableRobot is answered -1. Only ClearError, followed by a fresh enable, lets a move run
// again.
TEST_F(RobotControlStack, ClearErrorRecoversFromAMoveOutOfReach) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  ASSERT_TRUE(waitFor([&] { return robotModeOf(feedback_->latest()) == kModeEnabled; }, kEventDeadline));

  const std::string away = "MovJ(5000,5000,0,0)";
  ASSERT_EQ(command(30003, away, "0,{}," + away + ";", kEventDeadline), "0,{}," + away + ";");
  ASSERT_TRUE(waitFor([&] { return robotModeOf(feedback_->latest()) == kModeError; }, kEventDeadline))
      << "mode " << robotModeOf(feedback_->latest());
  EXPECT_EQ(command(29999, "EnableRobot()", "-1,{},EnableRobot();", kEventDeadline), "-1,{},EnableRobot();");

  ASSERT_EQ(command(29999, "ClearError()", "0,{},ClearError();", kEventDeadline), "0,{},ClearError();");
  // Both the feedback mode and the shared error word must show the clear before enabling again.
  ASSERT_TRUE(waitFor([&] { return robotModeOf(feedback_->latest()) != kModeError && word(robot_map::kIsErr) == 0; },
                      kEventDeadline))
      << "mode " << robotModeOf(feedback_->latest());
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");

  const Four start = feedback_->pose();
  // The target is relative to the pose after recovery, so the check holds wherever the arm
  // stopped.
  const Four target = {start[0] + 20, start[1] - 30, start[2] - 20, start[3] + 15};
  const std::string line = movJ(target);
  ASSERT_EQ(command(30003, line, "0,{}," + line + ";", kEventDeadline), "0,{}," + line + ";");
  EXPECT_TRUE(arrivedAt(target, kEventDeadline))
      << "start " << text(start) << " target " << text(target) << " pose " << text(feedback_->pose());
}

TEST_F(RobotControlStack, StatusKinematicsPauseAndDisable) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  // The port serves one client at a time: wait until the enable's has gone.
  const std::unique_ptr<Client> session = acceptedClient(29999, kEventDeadline);
  // Every later status call goes through this one session.
  ASSERT_TRUE(session);
  Client& client = *session;

  EXPECT_EQ(ask(client, "RobotMode()"), "0,{5},RobotMode();");
  const std::string angles = ask(client, "GetAngle()");
  // The joints read back are the start joints given to start(), within 0.001.
  EXPECT_TRUE(near(firstFour(valuesOf(angles)), Four{0, 90, -50, 0}, 0.001)) << angles;
  const std::string pose = ask(client, "GetPose()");
  // The pose reply ends with the hand flag Right as its last value.
  ASSERT_NE(pose.find(",Right},GetPose();"), std::string::npos) << pose;
  const Four poseValues = firstFour(valuesOf(pose));

  const std::string forward = ask(client, "PositiveSolution(0,90,-50,0,0,0,0,0)");
  EXPECT_EQ(forward.substr(0, 2), "0,") << forward;
  // The forward solution of the start joints must equal the pose GetPose reported.
  EXPECT_TRUE(near(firstFour(valuesOf(forward)), poseValues, 0.001)) << forward << " / " << pose;

  char inverse[200];
  // Six decimals keep the pose close enough for the 0.01 check on the joints that come back.
  std::snprintf(inverse, sizeof inverse, "InverseSolution(%.6f,%.6f,%.6f,%.6f,0,0", poseValues[0], poseValues[1],
                poseValues[2], poseValues[3]);
  const std::string right = ask(client, std::string(inverse) + ",1)");
  EXPECT_EQ(right.substr(0, 2), "0,") << right;
  EXPECT_TRUE(near(firstFour(valuesOf(right)), Four{0, 90, -50, 0}, 0.01)) << right;
  const std::string left = ask(client, std::string(inverse) + ")");
  EXPECT_TRUE(near(firstFour(valuesOf(left)), Four{75.75, -90, -50, 104.25}, 0.5)) << left;

  // A long move, paused and continued.
  const Four start = feedback_->pose();
  const Four target = {start[0] - 150, start[1] + 150, start[2] - 50, start[3] + 90};
  const std::string line = movJ(target);
  ASSERT_EQ(command(30003, line, "0,{}," + line + ";", kEventDeadline), "0,{}," + line + ";");
  // Pause is sent only once the pose has left the start by more than 0.5, so it hits a move under
  // way.
  ASSERT_TRUE(waitFor([&] { return !near(feedback_->pose(), start, 0.5); }, kEventDeadline))
      << "the move never started";
  EXPECT_EQ(ask(client, "Pause()"), "0,{},Pause();");
  // An arm that went on stands only at the target, which the check below tells.
  Four held{};
  auto heldSince = Clock::now();
  // The arm counts as stood when its joints stay unchanged for 300 ms. Each change resets
  // heldSince, and held starts at zero, so the first sample always counts as a change.
  const bool stood = waitFor(
      [&] {
        const Four now = feedback_->joints();
        if (now != held) {
          held = now;
          heldSince = Clock::now();
        }
        return Clock::now() - heldSince >= 300ms;
      },
      kEventDeadline);
  EXPECT_TRUE(stood) << "the arm went on moving after Pause";
  // An arm short of the target shows that the pause landed mid-move rather than after the end.
  EXPECT_FALSE(near(feedback_->pose(), target, 0.01)) << "the move ended before the pause";
  EXPECT_EQ(ask(client, "Continue()"), "0,{},Continue();");
  EXPECT_TRUE(arrivedAt(target, 20s)) << "target " << text(target) << " pose " << text(feedback_->pose());

  // After ResetRobot, the move back to the start must still be accepted and must arrive.
  EXPECT_EQ(ask(client, "ResetRobot()"), "0,{},ResetRobot();");
  const std::string back = movJ(start);
  ASSERT_EQ(command(30003, back, "0,{}," + back + ";", kEventDeadline), "0,{}," + back + ";");
  EXPECT_TRUE(arrivedAt(start, 20s)) << "start " << text(start) << " pose " << text(feedback_->pose());

  const auto disableAt = Clock::now();
  EXPECT_EQ(ask(client, "DisableRobot()", 15s), "0,{},DisableRobot();");
  // The reply must come within 11 s, although ask waits up to 15 s.
  EXPECT_LT(Clock::now() - disableAt, 11s);
  EXPECT_TRUE(waitFor([&] { return word(robot_map::kIsDisabled) == 1; }, kEventDeadline));
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
