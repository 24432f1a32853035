// The read-only status commands on the whole stack after a move: their reply
// texts keep their form, and their values are the state the arm reached, as
// the 30004 record and a second read on the other port show.
#include <regex>

#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using StatusReadsStack = WholeStack;

TEST_F(StatusReadsStack, AfterAMoveTheReadsGiveThePoseAndJointsReachedInTheirForm) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  const Four from = feedback_->pose();
  const Four target = {from[0] - 40, from[1] + 30, from[2] - 20, from[3] + 25};
  const std::string move = movJ(target);
  ASSERT_EQ(command(30003, move, "0,{}," + move + ";", kEventDeadline), "0,{}," + move + ";");
  ASSERT_TRUE(arrivedAt(target, 15s)) << "target " << text(target) << " pose " << text(feedback_->pose());
  const Four joints = feedback_->joints();

  const std::unique_ptr<Client> a = acceptedClient(29999, kEventDeadline);
  const std::unique_ptr<Client> b = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(a && b);

  const std::string number = R"(-?\d+\.\d{6})";
  const std::regex poseForm("0,\\{(" + number + ",){6}(Right|Left)\\},GetPose\\(\\);");
  const std::regex angleForm("0,\\{(" + number + ",){5}" + number + "\\},GetAngle\\(\\);");

  const std::string pose = ask(*a, "GetPose()");
  EXPECT_TRUE(std::regex_match(pose, poseForm)) << pose;
  EXPECT_TRUE(near(firstFour(valuesOf(pose)), target, 0.01)) << pose << " target " << text(target);
  EXPECT_EQ(valuesOf(pose).back(), joints[1] >= 0 ? "Right" : "Left") << pose;
  // The same frames named: the same text; and the same on the other port.
  EXPECT_EQ(ask(*a, "GetPose(0,0)"), pose.substr(0, pose.find("GetPose")) + "GetPose(0,0);");
  EXPECT_EQ(ask(*b, "GetPose()"), pose);

  const std::string angles = ask(*b, "GetAngle()");
  EXPECT_TRUE(std::regex_match(angles, angleForm)) << angles;
  EXPECT_TRUE(near(firstFour(valuesOf(angles)), joints, 0.001)) << angles << " joints " << text(joints);
  const std::vector<std::string> values = valuesOf(angles);
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(values[4], "0.000000");
  EXPECT_EQ(values[5], "0.000000");
  EXPECT_EQ(ask(*a, "GetAngle()"), angles);

  EXPECT_EQ(ask(*a, "RobotMode()"), "0,{5},RobotMode();");
  const std::string errors = ask(*b, "GetErrorID()");
  EXPECT_EQ(errors.rfind("0,{", 0), 0u) << errors;

  // Argument errors keep their texts.
  EXPECT_EQ(ask(*a, "GetPose(1)"), "-20000,{},GetPose(1);");
  EXPECT_EQ(ask(*b, "GetAngle(1)"), "-20000,{},GetAngle(1);");
}

TEST_F(StatusReadsStack, ABurstOfReadsDuringAMoveFollowsTheArm) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  const Four from = feedback_->pose();
  const Four target = {from[0] - 120, from[1] + 120, from[2] - 40, from[3] + 90};
  const std::string move = movJ(target);
  ASSERT_EQ(command(30003, move, "0,{}," + move + ";", kEventDeadline), "0,{}," + move + ";");

  const std::unique_ptr<Client> a = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(a);
  // Every read answers; the first joint passes from its start to its end
  // without stepping back (a joint move is monotone per joint).
  const Four startJoints = feedback_->joints();
  std::vector<double> seen;
  const auto deadline = Clock::now() + 20s;
  bool rested = false;
  while (!rested && Clock::now() < deadline) {
    const std::string angles = ask(*a, "GetAngle()");
    ASSERT_EQ(angles.rfind("0,{", 0), 0u) << angles;
    seen.push_back(firstFour(valuesOf(angles))[0]);
    rested = seen.size() > 10 && near(feedback_->pose(), target, 0.01) && seen.back() == seen[seen.size() - 5];
  }
  ASSERT_TRUE(rested) << "the arm never came to rest";
  ASSERT_GT(seen.size(), 20u);
  const double direction = seen.back() - startJoints[0];
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE((seen[i] - seen[i - 1]) * direction, -1e-6) << "read " << i << " stepped back";
  }
  // The feedback's joints are the drives' encoder positions, a step of about
  // 0.002 degrees off the commanded angles GetAngle reads.
  EXPECT_NEAR(seen.back(), feedback_->joints()[0], 0.01);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
