// A robot program whose interpreter fails on the whole stack, under the
// remote mode "tcp": killed by a signal or ended with an error status, its
// queued moves stop at once, the script alarm is raised and one line names
// how it ended. Ends that are no failure (its own end, StopScript, the
// pendant's stop) raise no alarm, and its own end under "tcp" leaves the
// control type alone as before.
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "tests/clients/http_client.h"
#include "tests/harness/orphan_reaper.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr const char* kScriptAlarm = "45314";
constexpr const char* kFailureLine = "lua program ended by ";
constexpr const char* kMoveLine = "Command OnPTPCmd ptpMode:";
constexpr std::int64_t kModeEnabled = 5;
constexpr std::int64_t kModeRunning = 7;
// From the kill to a standing arm out of the running mode.
constexpr auto kArmStillWithin = std::chrono::milliseconds(1500);

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ScriptFailureStack : public WholeStack {
 protected:
  void SetUp() override {
    installLuaInterpreter();
    // Long, slow moves: what it has queued keeps the arm busy for seconds.
    writeProject("loopmoves",
                 "Speed(20)\n"
                 "while true do\n"
                 "  MoveJ({joint = {-60, 40, -50, -90}})\n"
                 "  MoveJ({joint = {60, 120, -50, 90}})\n"
                 "end\n");
    writeProject("fails", "Sleep(300)\nerror('the program gives up')\n");
    writeProject("short", "while not io.open('" + gate().string() + "') do Sleep(20) end\nprint('last line')\n");
    ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
    ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
    ASSERT_TRUE(waitFor([&] { return robotMode() == kModeEnabled; }, kEventDeadline)) << robotMode();
  }

  void TearDown() override {
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project");
    WholeStack::TearDown();
  }

  static fs::path gate() { return fs::path(zelor::paths::kProjectDir) / "project" / "short" / "gate"; }

  static void writeProject(const std::string& name, const std::string& body) {
    const fs::path dir = fs::path(zelor::paths::kProjectDir) / "project" / name;
    writeInstalled(dir / "prj.json", R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "point"})");
    writeInstalled(dir / "global.lua", "-- global\n");
    writeInstalled(dir / "point.lua", "-- points\n");
    writeInstalled(dir / "src0.lua", body);
  }

  std::size_t moves() { return countOf(readFile(kHostLog), kMoveLine); }

  static bool alarmed() { return errorIds().find(kScriptAlarm) != std::string::npos; }

  static std::string debuggerState() {
    const HttpReply r = httpRequest(kDataPort, "GET", "/debugger/state");
    Json::Value v;
    Json::Reader().parse(r.body, v);
    return v["value"].asString();
  }

  void runScript(const std::string& name) {
    const std::string line = "RunScript(" + name + ")";
    ASSERT_EQ(command(29999, line, "0,{}," + line + ";", kEventDeadline), "0,{}," + line + ";")
        << linesWith("lua") << linesWith("script");
  }

  // The program moves the arm, in the running mode.
  void expectMoving() {
    const std::size_t before = moves();
    ASSERT_TRUE(waitFor([&] { return moves() >= before + 2 && robotMode() == kModeRunning; }, kStartUpDeadline))
        << "the program moved nothing; mode " << robotMode() << "\n"
        << linesWith("lua");
  }

  void expectStoppedState(const std::string& what) {
    EXPECT_TRUE(waitFor([] { return FindByName("lua").empty(); }, kStopDeadline)) << what;
    EXPECT_TRUE(waitFor([] { return debuggerState() == "stop"; }, kEventDeadline)) << what << ": " << debuggerState();
    EXPECT_TRUE(waitFor([&] { return word(robot_map::kScriptStatus) == 0; }, kEventDeadline)) << what;
  }

  OrphanReaper reaper_;
};

TEST_F(ScriptFailureStack, AKilledOrFailedInterpreterStopsTheArmAndRaisesTheScriptAlarm) {
  ASSERT_NO_FATAL_FAILURE(runScript("loopmoves"));
  ASSERT_NO_FATAL_FAILURE(expectMoving());
  const std::vector<pid_t> interpreters = FindByName("lua");
  ASSERT_EQ(interpreters.size(), 1u);

  ASSERT_EQ(kill(interpreters[0], SIGKILL), 0);
  // Out of the running mode and standing (joints unchanged for 200 ms)
  // within the bound, counted from the kill.
  Four lastJoints = feedback_->joints();
  auto lastChange = Clock::now();
  const bool stood = waitFor(
      [&] {
        const Four now = feedback_->joints();
        if (!near(now, lastJoints, 1e-6)) {
          lastJoints = now;
          lastChange = Clock::now();
        }
        return robotMode() != kModeRunning && Clock::now() - lastChange >= 200ms;
      },
      kArmStillWithin);
  EXPECT_TRUE(stood) << kArmStillWithin.count() << " ms after the kill: robot mode " << robotMode()
                     << ", joints last changed "
                     << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastChange).count()
                     << " ms ago\n"
                     << linesWith(kFailureLine);
  const std::size_t movesAtStand = moves();
  const Four joints = feedback_->joints();
  EXPECT_TRUE(staysFalse([&] { return moves() != movesAtStand || !near(feedback_->joints(), joints, 1e-6); }, 1500ms))
      << "the arm moved on after the kill: " << text(joints) << " -> " << text(feedback_->joints());
  EXPECT_TRUE(waitFor(alarmed, kEventDeadline)) << errorIds();
  EXPECT_TRUE(waitFor([&] { return !linesWith(kFailureLine).empty(); }, kEventDeadline));
  const std::string killedLine = linesWith(kFailureLine);
  EXPECT_EQ(countOf(killedLine, kFailureLine), 1u) << killedLine;
  EXPECT_NE(killedLine.find("SIGKILL"), std::string::npos) << killedLine;
  ASSERT_NO_FATAL_FAILURE(expectStoppedState("killed"));

  // Cleared, the alarm lets the next program start; one that ends with an
  // error status fails the same way.
  ASSERT_EQ(command(29999, "ClearError()", "0,{},ClearError();", kEventDeadline), "0,{},ClearError();");
  ASSERT_TRUE(waitFor([] { return !alarmed(); }, kEventDeadline)) << errorIds();
  ASSERT_NO_FATAL_FAILURE(runScript("fails"));
  EXPECT_TRUE(waitFor(alarmed, kEventDeadline)) << errorIds();
  EXPECT_TRUE(waitFor([&] { return countOf(linesWith(kFailureLine), kFailureLine) == 2; }, kEventDeadline))
      << linesWith(kFailureLine);
  EXPECT_NE(linesWith(kFailureLine).find("status 1"), std::string::npos) << linesWith(kFailureLine);
  ASSERT_NO_FATAL_FAILURE(expectStoppedState("error status"));
}

TEST_F(ScriptFailureStack, EndsThatAreNoFailureRaiseNoAlarm) {
  // Its own end under "tcp": stopped state, the control type left as it was.
  fs::remove(gate());
  ASSERT_NO_FATAL_FAILURE(runScript("short"));
  ASSERT_TRUE(waitFor([] { return !FindByName("lua").empty(); }, kStartUpDeadline));
  std::ofstream(gate()).flush();
  ASSERT_NO_FATAL_FAILURE(expectStoppedState("own end"));
  EXPECT_EQ(word(robot_map::kControlType), 1);
  EXPECT_EQ(linesWith(".......lua auto stop!"), "");

  // Stopped by the text command, and by the pendant.
  ASSERT_NO_FATAL_FAILURE(runScript("loopmoves"));
  ASSERT_NO_FATAL_FAILURE(expectMoving());
  ASSERT_EQ(command(29999, "StopScript()", "0,{},StopScript();", kStopDeadline), "0,{},StopScript();");
  ASSERT_NO_FATAL_FAILURE(expectStoppedState("StopScript"));

  // The pendant's routes act with the pendant in control; the text ports
  // answer again under "tcp".
  ASSERT_EQ(postRemoteMode("tp").body, "{\"status\":true}");
  ASSERT_EQ(httpRequest(kDataPort, "POST", "/debugger/start", R"({"project":"loopmoves"})", 8000).body,
            "{\"status\":true}");
  ASSERT_NO_FATAL_FAILURE(expectMoving());
  ASSERT_EQ(httpRequest(kDataPort, "POST", "/debugger/stop", "{}", 8000).body, "{\"status\":true}");
  ASSERT_EQ(postRemoteMode("tcp").body, "{\"status\":true}");
  ASSERT_NO_FATAL_FAILURE(expectStoppedState("pendant stop"));

  // The watcher has had time to report each end.
  EXPECT_TRUE(staysFalse(alarmed, 2s)) << errorIds();
  EXPECT_EQ(linesWith(kFailureLine), "");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
