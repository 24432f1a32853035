// A program's stop ends the conveyor tracking it switched on, on the whole
// stack: after StopScript() the next joint move runs in the robot's own frame
// and reaches its target, with no conveyor alarm.
#include <filesystem>
#include <string>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr const char* kTrackedMark = "/tmp/conveyor_tracked";
// Tracks conveyor 0 for ever; the mark says the tracking is on.
constexpr const char* kTrackingLoop =
    "while true do\n"
    "  CnvVison(0)\n"
    "  SyncCnv(0)\n"
    "  local f = io.open(\"/tmp/conveyor_tracked\", \"w\")\n"
    "  if f then f:write(\"on\") f:close() end\n"
    "  Sleep(50)\n"
    "end\n";

class ConveyorStopStack : public WholeStack {
 protected:
  void TearDown() override {
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project");
    fs::remove(kTrackedMark);
    WholeStack::TearDown();
  }
};

TEST_F(ConveyorStopStack, MoveAfterStopScriptRunsUntracked) {
  installLuaInterpreter();
  writeLuaProject("cnvloop", kTrackingLoop);
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  const std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  const std::unique_ptr<Client> motion = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(control && motion);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  ASSERT_EQ(ask(*control, "RunScript(cnvloop)"), "0,{},RunScript(cnvloop);");
  ASSERT_TRUE(waitFor([] { return fs::exists(kTrackedMark); }, 30s)) << "the program never switched tracking on";

  ASSERT_EQ(ask(*control, "StopScript()"), "0,{},StopScript();");
  ASSERT_TRUE(waitFor([] { return FindByName("lua").empty(); }, kEventDeadline)) << "the program still runs";
  // The stop's queue restart shows in the records a moment later.
  ASSERT_TRUE(waitFor([&] { return ask(*control, "RobotMode()") == "0,{5},RobotMode();"; }, kEventDeadline))
      << ask(*control, "RobotMode()");

  const Four target{10, 80, -50, 0};
  EXPECT_EQ(ask(*motion, "JointMovJ(10,80,-50,0)"), "0,{},JointMovJ(10,80,-50,0);");
  EXPECT_EQ(ask(*motion, "Sync()"), "0,{},Sync();");
  EXPECT_TRUE(near(feedback_->joints(), target, 0.01))
      << "the move did not run: the joints are " << text(feedback_->joints()) << "; " << errorIds();
  EXPECT_EQ(word(robot_map::kIsErr), 0) << "an alarm after the move: " << errorIds();
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
