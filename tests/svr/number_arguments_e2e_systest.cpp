// Numbers on the whole stack: an argument that is a number only in part (hex,
// infinities, trailing letters, an option's leading digits, an index or a
// circle count past what the controller holds) is refused and the arm stays
// where it is with no alarm; zero however written is zero, and a move to it
// arrives there.
#include <cmath>

#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using NumberArgumentsStack = WholeStack;

std::string fixed(double value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4f", value);
  return buf;
}

std::string joined(const Four& values) {
  std::string text;
  for (double v : values) text += (text.empty() ? "" : ",") + fixed(v);
  return text;
}

TEST_F(NumberArgumentsStack, PartNumbersAreRefusedAndZeroIsZero) {
  // Right-handed: x = L1, y = L2.
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  ASSERT_TRUE(atRest(kEventDeadline));
  const Four from = feedback_->pose();
  const std::string yzr = fixed(from[1]) + "," + fixed(from[2]) + "," + fixed(from[3]);
  const std::string alarmsBefore = errorIds();

  const std::unique_ptr<Client> client = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(client);
  struct Row {
    std::string command;
    std::string error;
  };
  const std::vector<Row> rows = {
      // 0x1p8 is 256 to strtod.
      {"MovJ(0x1p8," + yzr + ")", "-30001"},
      {"MovJ(" + fixed(from[0] + 30) + ",inf," + fixed(from[2]) + "," + fixed(from[3]) + ")", "-30002"},
      {"MovJ(" + fixed(from[0] + 30) + "," + yzr + "abc)", "-30004"},
      // The option's leading digits would be 1 %.
      {"MovJ(" + fixed(from[0] + 30) + "," + yzr + ",SpeedJ=1e2)", "-30001"},
      {"MovJ(" + fixed(from[0] + 30) + "," + yzr + ",SpeedJ=50.5)", "-30001"},
      {"MovJ(" + fixed(from[0] + 30) + "," + yzr + ",SpeedJ=abc)", "-30001"},
      {"MovJ(" + fixed(from[0] + 30) + "," + yzr + ",CP=1e308)", "-30001"},
      {"RelJointMovJ(10,0,0,0,0,0,SpeedJ=1e2)", "-30006"},
      {"RelJointMovJ(10,0,0,0,0,0,AccJ=5x)", "-30006"},
      // The kernel's circle planner counts turns in an int.
      {"Circle(2147483648," + joined({from[0] + 20, from[1] + 20, from[2], from[3]}) + "," +
           joined({from[0] + 40, from[1], from[2], from[3]}) + ")",
       "-40001"},
      {"GetPose(nan,nan)", "-30001"},
      {"GetPose(4294967296,0)", "-40001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(ask(*client, row.command), row.error + ",{}," + row.command + ";");
  }
  // Long enough for a queued move to have started.
  EXPECT_TRUE(atRest(kEventDeadline));
  EXPECT_TRUE(near(feedback_->pose(), from, 0.001)) << "from " << text(from) << " now " << text(feedback_->pose());
  EXPECT_EQ(errorIds(), alarmsBefore);

  // The same pose read whatever the spelling of its frame indices; frame 1
  // is not set, so it reads in zero frames as 0 does.
  const std::string pose = ask(*client, "GetPose(0,0)");
  ASSERT_EQ(pose.rfind("0,{", 0), 0u) << pose;
  const std::string values = pose.substr(0, pose.find("GetPose"));
  EXPECT_EQ(ask(*client, "GetPose(-0,00)"), values + "GetPose(-0,00);");
  EXPECT_EQ(ask(*client, "GetPose(1,1)"), values + "GetPose(1,1);");

  // x = -0 on the circle the arm stands on: joint 1 turns, joint 2 stays.
  const double radius = std::hypot(from[0], from[1]);
  const Four target = {0.0, radius, from[2], from[3]};
  const std::string zero = "MovJ(-0," + fixed(radius) + "," + fixed(from[2]) + "," + fixed(from[3]) + ",SpeedJ=100)";
  ASSERT_EQ(ask(*client, zero), "0,{}," + zero + ";");
  EXPECT_TRUE(arrivedAt(target, 20s)) << "target " << text(target) << " pose " << text(feedback_->pose());
  const std::string zeros = "RelMovJ(-0.0,0.0000000000,00,-0)";
  ASSERT_EQ(ask(*client, zeros), "0,{}," + zeros + ";");
  EXPECT_TRUE(atRest(kEventDeadline));
  EXPECT_TRUE(near(feedback_->pose(), target, 0.01)) << "target " << text(target) << " pose " << text(feedback_->pose());
  EXPECT_EQ(errorIds(), alarmsBefore);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
