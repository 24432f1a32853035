// SetcaliHome() on the whole stack: the homing takes the joints where the
// drives now report them as the kernel's own, so the pose read after it and
// the next relative move start from the homed joints, not from the old ones.
#include <string>

#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using CaliHomeStack = WholeStack;

struct HomingCase {
  const char* name;
  const char* startJoints;
};

class CaliHomeFrom : public CaliHomeStack, public ::testing::WithParamInterface<HomingCase> {};

TEST_P(CaliHomeFrom, ARelativeMoveAfterTheHomingStartsFromTheHomedJoints) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam().startJoints));
  std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  std::unique_ptr<Client> motion = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(control && motion);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  ASSERT_EQ(ask(*control, "RobotMode()"), "0,{5},RobotMode();");
  const Four zero{0, 0, 0, 0};

  ASSERT_EQ(ask(*control, "SetcaliHome()"), "0,{},SetcaliHome();");
  ASSERT_TRUE(waitFor([&] { return near(feedback_->joints(), zero, 1e-6); }, kEventDeadline))
      << text(feedback_->joints());
  const std::string angles = ask(*control, "GetAngle()");
  EXPECT_TRUE(near(firstFour(valuesOf(angles)), zero, 1e-3)) << angles;
  const std::string pose = ask(*control, "GetPose()");
  EXPECT_TRUE(near(firstFour(valuesOf(pose)), Four{400, 0, 0, 0}, 1e-3)) << pose;
  EXPECT_NE(pose.find(",Right},"), std::string::npos) << pose;

  const std::string step = "RelJointMovJ(5,0,0,0,0,0)";
  ASSERT_EQ(ask(*motion, step), "0,{}," + step + ";");
  ASSERT_EQ(ask(*motion, "Sync()"), "0,{},Sync();");
  const std::string after = ask(*control, "GetAngle()");
  EXPECT_TRUE(near(firstFour(valuesOf(after)), Four{5, 0, 0, 0}, 1e-3)) << after;
  // The feedback's copy of the record follows within its period.
  EXPECT_TRUE(waitFor(
      [&] {
        return near(feedback_->joints(), Four{5, 0, 0, 0}, 1e-3);
      },
      kEventDeadline))
      << text(feedback_->joints());
}

INSTANTIATE_TEST_SUITE_P(Starts, CaliHomeFrom,
                         ::testing::Values(HomingCase{"ElbowBent", "0,-90,-50,0"},
                                           HomingCase{"AllJointsOff", "53.5,-101.9,0,48.4"}),
                         [](const ::testing::TestParamInfo<HomingCase>& info) { return info.param.name; });

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
