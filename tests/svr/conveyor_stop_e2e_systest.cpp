// Conveyor tracking on the whole stack: a program's stop ends the tracking it
// switched on (after StopScript() the next joint move runs in the robot's own
// frame and reaches its target, with no conveyor alarm), and a pause during
// the tracking answers that the kernel refused it, and an enable after an
// emergency stop during the tracking answers in its time.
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

class ConveyorStopStack : public EnabledStack {
 protected:
  // The stack with the tracking program saved, a client on each port and the
  // robot enabled.
  void startEnabledWithTheTrackingProgram() {
    installLuaInterpreter();
    writeLuaProject("cnvloop", kTrackingLoop);
    ASSERT_NO_FATAL_FAILURE(startEnabled());
  }

  void TearDown() override {
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project");
    fs::remove(kTrackedMark);
    WholeStack::TearDown();
  }
};

TEST_F(ConveyorStopStack, MoveAfterStopScriptRunsUntracked) {
  ASSERT_NO_FATAL_FAILURE(startEnabledWithTheTrackingProgram());
  ASSERT_EQ(ask(*control_, "RunScript(cnvloop)"), "0,{},RunScript(cnvloop);");
  ASSERT_TRUE(waitFor([] { return fs::exists(kTrackedMark); }, 30s)) << "the program never switched tracking on";

  ASSERT_EQ(ask(*control_, "StopScript()"), "0,{},StopScript();");
  ASSERT_TRUE(waitFor([] { return FindByName("lua").empty(); }, kEventDeadline)) << "the program still runs";
  // The stop's queue restart shows in the records a moment later.
  ASSERT_TRUE(waitFor([&] { return ask(*control_, "RobotMode()") == "0,{5},RobotMode();"; }, kEventDeadline))
      << ask(*control_, "RobotMode()");

  const Four target{10, 80, -50, 0};
  EXPECT_EQ(ask(*motion_, "JointMovJ(10,80,-50,0)"), "0,{},JointMovJ(10,80,-50,0);");
  EXPECT_EQ(ask(*motion_, "Sync()"), "0,{},Sync();");
  EXPECT_TRUE(near(feedback_->joints(), target, 0.01))
      << "the move did not run: the joints are " << text(feedback_->joints()) << "; " << errorIds();
  EXPECT_EQ(word(robot_map::kIsErr), 0) << "an alarm after the move: " << errorIds();
}

// The motion kernel takes no pause while it tracks a conveyor: it stops the
// tracking and raises alarm 106, which stops the program. The pause answers
// that it was refused, the stop after it says why it cannot act, and once
// ClearError() has cleared the alarm a move runs.
TEST_F(ConveyorStopStack, APauseDuringTrackingIsRefusedAndAMoveRunsAfterTheClear) {
  ASSERT_NO_FATAL_FAILURE(startEnabledWithTheTrackingProgram());
  const Four targets[] = {{10, 80, -50, 0}, {-10, 100, -50, 0}};
  int round = 0;
  for (const char* pause : {"PauseScript()", "Pause()"}) {
    SCOPED_TRACE(pause);
    fs::remove(kTrackedMark);
    ASSERT_EQ(ask(*control_, "RunScript(cnvloop)"), "0,{},RunScript(cnvloop);");
    ASSERT_TRUE(waitFor([] { return fs::exists(kTrackedMark); }, 30s)) << "the program never switched tracking on";

    EXPECT_EQ(ask(*control_, pause), std::string("-1,{},") + pause + ";") << "a refused pause answered as done";
    EXPECT_TRUE(waitFor([&] { return !linesWith("raised alarm 106").empty(); }, 5s)) << "the refusal does not say why";
    ASSERT_TRUE(waitFor([] { return FindByName("lua").empty(); }, kEventDeadline)) << "the alarm did not stop it";
    EXPECT_TRUE(waitFor([&] { return word(robot_map::kScriptStatus) == 0; }, kEventDeadline))
        << "script word " << word(robot_map::kScriptStatus) << " with no program";
    if (std::string(pause) == "PauseScript()") {
      EXPECT_EQ(ask(*control_, "StopScript()", 20s), "-1,{},StopScript();");
      EXPECT_TRUE(waitFor([&] { return !linesWith("no program runs, the alarm stopped it").empty(); }, 5s))
          << linesWith("StopScript");
    }

    ASSERT_EQ(ask(*control_, "ClearError()", 20s), "0,{},ClearError();") << errorIds();
    const Four& target = targets[round++ % 2];
    const std::string move = "JointMovJ(" + std::to_string(static_cast<int>(target[0])) + "," +
                             std::to_string(static_cast<int>(target[1])) + ",-50,0)";
    EXPECT_EQ(ask(*motion_, move), "0,{}," + move + ";") << errorIds() << "\n" << linesWith("[error]");
    EXPECT_EQ(ask(*motion_, "Sync()", 30s), "0,{},Sync();") << errorIds();
    // The feedback stream may trail the kernel's arrival by a few records.
    EXPECT_TRUE(waitFor([&] { return near(feedback_->joints(), target, 0.01); }, kEventDeadline))
        << "the move did not run: the joints are " << text(feedback_->joints()) << "; " << errorIds();
  }
}

// EmergencyStop(), ClearError() and EnableRobot() sent back to back while a
// program tracks a conveyor: the enable answers 0, or -1 with a log line that
// says why, well before its 15 s of polls (a -10000 only comes after them).
// The robot is enabled again before the next round.
TEST_F(ConveyorStopStack, EnableAfterAnEmergencyStopDuringTrackingAnswersInItsTime) {
  constexpr const char* kEnabled = "0,{},EnableRobot();";
  constexpr const char* kRefused = "-1,{},EnableRobot();";
  ASSERT_NO_FATAL_FAILURE(startEnabledWithTheTrackingProgram());
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(kTrackedMark);
    ASSERT_EQ(ask(*control_, "RunScript(cnvloop)"), "0,{},RunScript(cnvloop);");
    ASSERT_TRUE(waitFor([] { return fs::exists(kTrackedMark); }, 30s)) << "the program never switched tracking on";

    ASSERT_EQ(ask(*control_, "EmergencyStop()"), "0,{},EmergencyStop();");
    const std::string cleared = ask(*control_, "ClearError()", 20s);
    EXPECT_TRUE(cleared == "0,{},ClearError();" || cleared == "-1,{},ClearError();") << cleared;
    const auto reasons = [&] { return linesWith("can not enable") + linesWith("enablerobot ended"); };
    const std::size_t reasonsBefore = reasons().size();
    const std::string enabled = ask(*control_, "EnableRobot()", 10s);
    EXPECT_TRUE(enabled == kEnabled || enabled == kRefused) << "'" << enabled << "'; " << errorIds();
    if (enabled == kRefused) {
      EXPECT_TRUE(waitFor([&] { return reasons().size() > reasonsBefore; }, 5s)) << linesWith("enable");
    }

    ASSERT_TRUE(waitFor([] { return FindByName("lua").empty(); }, kEventDeadline)) << "the stop left the program";
    ASSERT_TRUE(waitFor(
        [&] {
          if (ask(*control_, "EnableRobot()", 20s) == kEnabled) return true;
          (void)ask(*control_, "ClearError()", 20s);
          return false;
        },
        60s))
        << "never enabled again; " << errorIds() << linesWith("enable");
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
