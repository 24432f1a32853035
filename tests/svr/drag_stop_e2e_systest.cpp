// Every stop ends drag teaching, on the whole stack, in the data server's
// view and in the kernel (whose torque mode the drives' record shows as
// mode 6): during drag moves, Sync() and RunScript answer -1; after an
// emergency stop or a disable the mode leaves 6, the drag word reads off,
// and a clear and an enable bring the robot back to mode 5, where moves run.
#include <filesystem>
#include <string>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr std::int64_t kModeDisabled = 4;
constexpr std::int64_t kModeEnabled = 5;
constexpr std::int64_t kModeDrag = 6;
constexpr std::int32_t kDragOff = 2;

struct DragEnd {
  const char* name;
  const char* command;  // the stop on 29999 that ends drag teaching
};

std::string caseName(const ::testing::TestParamInfo<DragEnd>& info) { return info.param.name; }
void PrintTo(const DragEnd& c, std::ostream* os) { *os << c.name; }

class DragStopStack : public WholeStack, public ::testing::WithParamInterface<DragEnd> {
 protected:
  void TearDown() override {
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project");
    WholeStack::TearDown();
  }
};

TEST_P(DragStopStack, StopEndsDragInTheKernel) {
  installLuaInterpreter();
  writeLuaProject("dragmoves", "MoveJ({joint = {20, 70, -50, 0}})\n");
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  const std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  const std::unique_ptr<Client> motion = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(control && motion);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  ASSERT_EQ(ask(*control, "StartDrag()"), "0,{},StartDrag();");
  ASSERT_TRUE(waitFor([&] { return robotMode() == kModeDrag; }, kEventDeadline)) << "mode " << robotMode();

  // Nothing queued runs during drag: refused, not answered 0 for nothing.
  EXPECT_EQ(ask(*motion, "JointMovJ(10,80,-50,0)"), "-1,{},JointMovJ(10,80,-50,0);");
  EXPECT_EQ(ask(*motion, "Sync()"), "-1,{},Sync();");
  EXPECT_EQ(ask(*control, "RunScript(dragmoves)"), "-1,{},RunScript(dragmoves);");
  EXPECT_TRUE(FindByName("lua").empty()) << "a program started during drag teaching";

  const std::string stop = GetParam().command;
  EXPECT_EQ(ask(*control, stop), "0,{}," + stop + ";");
  EXPECT_EQ(word(robot_map::kDragMode), kDragOff) << "the data server still reads drag teaching on";
  // The emergency stop's alarm shows over every other mode until it is cleared.
  ask(*control, "ClearError()");
  EXPECT_TRUE(waitFor([&] { return robotMode() == kModeDisabled; }, kEventDeadline))
      << "after " << stop << " the mode is " << robotMode() << ", not disabled (4)";

  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  EXPECT_EQ(robotMode(), kModeEnabled) << "EnableRobot() answered 0 before the mode was 5";
  const Four target{10, 80, -50, 0};
  EXPECT_EQ(ask(*motion, "JointMovJ(10,80,-50,0)"), "0,{},JointMovJ(10,80,-50,0);");
  EXPECT_EQ(ask(*motion, "Sync()"), "0,{},Sync();");
  EXPECT_TRUE(near(feedback_->joints(), target, 0.01)) << "the move did not run: " << text(feedback_->joints());
}

INSTANTIATE_TEST_SUITE_P(Stops, DragStopStack,
                         ::testing::Values(DragEnd{"EmergencyStop", "EmergencyStop()"},
                                           DragEnd{"DisableRobot", "DisableRobot()"}),
                         caseName);

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
