// A function setting posted again with the value it already has, as the
// pendant's settings page does when it saves a page unchanged, on the whole
// stack: the queue keeps running, so the next move is answered 0 and runs,
// and a program started on the text port goes on running.
#include <filesystem>
#include <string>
#include <vector>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "tests/clients/http_client.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr std::int64_t kModeEnabled = 5;
constexpr const char* kTrue = R"({"status":true})";
constexpr const char* kProject = "idleloop";
const Four kTargets[] = {{10, 80, -50, 10}, {0, 90, -50, 0}};

struct Setting {
  const char* route;  // under /settings/function/
  const char* file;   // its file under the project folder; none for a setting without a body
};

// Every function setting the pendant posts, each with what the default
// project holds.
const Setting kSettings[] = {
    {"remoteControl", "settings/function/remoteControl.json"},
    {"ioctrl", "settings/function/ioctrl.json"},
    {"modbusctrl", "settings/function/modbusctrl.json"},
    {"safeSignal", "settings/function/extEStop.json"},
    {"collisionDect", nullptr},
    {"loadParams", nullptr},
    {"fanCtrl", nullptr},
};

class RepostedSettings : public EnabledStack {
 protected:
  void TearDown() override {
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project" / kProject);
    WholeStack::TearDown();
  }

  // Enabled, and the data server shows it.
  void startEnabled() {
    ASSERT_NO_FATAL_FAILURE(EnabledStack::startEnabled());
    ASSERT_TRUE(waitFor([&] { return robotMode() == kModeEnabled; }, kEventDeadline)) << "mode " << robotMode();
  }

  // The setting posted with its present value: {"status":true}.
  static void repost(const Setting& setting) {
    const std::string body = setting.file == nullptr ? std::string("{}") : projectFile(setting.file);
    ASSERT_FALSE(body.empty()) << setting.file;
    const HttpReply r =
        httpRequest(kDataPort, "POST", std::string("/settings/function/") + setting.route, body, kEventMs);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.body, kTrue);
  }

  // The next target's joint move is answered 0 and the arm gets there.
  void moveRuns(std::size_t step) {
    const Four& target = kTargets[step % 2];
    char line[120];
    std::snprintf(line, sizeof line, "JointMovJ(%.0f,%.0f,%.0f,%.0f)", target[0], target[1], target[2], target[3]);
    ASSERT_EQ(ask(*motion_, line), std::string("0,{},") + line + ";") << "mode " << robotMode();
    EXPECT_TRUE(waitFor([&] { return near(feedback_->joints(), target, 0.01); }, std::chrono::seconds(30)))
        << line << ": the arm stands at " << text(feedback_->joints()) << ", mode " << robotMode();
  }
};

TEST_F(RepostedSettings, TheQueueRunsOnAndTheNextMoveRuns) {
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  std::size_t step = 0;
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.route);
    // The last move has ended: the mode the post is checked against.
    ASSERT_TRUE(waitFor([&] { return robotMode() == kModeEnabled; }, kEventDeadline)) << "mode " << robotMode();
    ASSERT_NO_FATAL_FAILURE(repost(setting));
    EXPECT_TRUE(staysFalse([&] { return robotMode() != kModeEnabled; }, std::chrono::milliseconds(600)))
        << "mode " << robotMode() << " after the post";
    ASSERT_NO_FATAL_FAILURE(moveRuns(step++));
  }
}

// A program started on the text port runs on when the mode in force is
// posted again: the remote control re-reads its channels without stopping
// the program or the queue.
TEST_F(RepostedSettings, TheSameRemoteModeLeavesAProgramRunning) {
  installLuaInterpreter();
  writeLuaProject(kProject, "while true do\n  Sleep(100)\nend\n");
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  const std::string run = std::string("RunScript(") + kProject + ")";
  ASSERT_EQ(ask(*control_, run), "0,{}," + run + ";") << linesWith("RunScript");
  ASSERT_TRUE(waitFor([&] { return FindByName("lua").size() == 1; }, kEventDeadline));

  ASSERT_NO_FATAL_FAILURE(repost(kSettings[0]));
  EXPECT_TRUE(staysFalse([&] { return FindByName("lua").empty() || word(robot_map::kScriptStatus) != 1; },
                         std::chrono::milliseconds(1000)))
      << "the program was stopped: script word " << word(robot_map::kScriptStatus) << ", "
      << FindByName("lua").size() << " interpreter(s)";
  ASSERT_NO_FATAL_FAILURE(moveRuns(0));
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
