// A robot program started with RunScript on the whole stack, stopped with
// StopScript: when the reply comes the interpreter is gone, the arm makes no
// further move and is back in the enabled mode, processes whose names only
// contain "lua" are untouched, and the next RunScript runs one interpreter.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/process/proc_entry.h"
#include "tests/svr/support/lua_install.h"
#include "tests/harness/wait_for.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr const char* kProject = "loopmoves";
constexpr const char* kMoveLine = "Command OnPTPCmd ptpMode:";

// The installed interpreter and plug-in, and a project that loops moves.
void installInterpreter() {
  installLuaInterpreter();
  // A program that moves the arm back and forth for ever.
  const fs::path project = fs::path(zelor::paths::kProjectDir) / "project" / kProject;
  writeInstalled(project / "prj.json", R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "point.json"})");
  writeInstalled(project / "global.lua", "-- global\n");
  writeInstalled(project / "point.json.lua", "-- points\n");
  writeInstalled(project / "src0.lua",
            "while true do\n"
            "  MoveJ({joint = {10, 80, -50, 10}})\n"
            "  MoveJ({joint = {0, 90, -50, 0}})\n"
            "end\n");
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string statusOf(pid_t pid) { return readFile("/proc/" + std::to_string(pid) + "/status"); }

// Sleepers under names that contain "lua" or end like it.
class Decoys {
 public:
  Decoys() {
    fs::create_directories(kDir);
    for (const char* name : {"plualogger", "evaluate", "lua5"}) {
      const fs::path path = fs::path(kDir) / name;
      fs::create_symlink("/bin/sleep", path);
      children_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{path.string(), "600"}));
    }
  }
  ~Decoys() { fs::remove_all(kDir); }
  bool allRunning() {
    for (const auto& child : children_) {
      if (!child->running()) return false;
    }
    return true;
  }

 private:
  static constexpr const char* kDir = "/tmp/decoys";
  std::vector<std::unique_ptr<ChildProcess>> children_;
};

class ScriptStopStack : public WholeStack {
 protected:
  std::size_t moves() { return countOf(readFile(kHostLog), kMoveLine); }
  std::string runScript() {
    const std::string line = std::string("RunScript(") + kProject + ")";
    return command(29999, line, "0,{}," + line + ";", kEventDeadline);
  }
};

TEST_F(ScriptStopStack, StopScriptAnswersOnceTheProgramIsGoneAndTheArmStands) {
  ASSERT_NO_FATAL_FAILURE(installInterpreter());
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  ASSERT_TRUE(waitFor([&] { return robotMode() == 5; }, kEventDeadline)) << robotMode();
  Decoys decoys;
  ASSERT_TRUE(decoys.allRunning());

  const std::string run = std::string("0,{},RunScript(") + kProject + ");";
  ASSERT_EQ(runScript(), run) << linesWith("RunScript") << linesWith("fail") << linesWith("running");
  const std::size_t before = moves();
  ASSERT_TRUE(waitFor([&] { return moves() >= before + 4; }, kStartUpDeadline))
      << "the program moved nothing\n"
      << linesWith("lua") << readFile(kStackHostErr);
  const std::vector<pid_t> interpreters = FindByName("lua");
  ASSERT_EQ(interpreters.size(), 1u);
  // The interpreter can be told to end: nothing of brevan's mask or
  // ignored signals reached it.
  const std::string status = statusOf(interpreters[0]);
  EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;

  ASSERT_EQ(command(29999, "StopScript()", "0,{},StopScript();", kStopDeadline), "0,{},StopScript();");
  EXPECT_TRUE(FindByName("lua").empty()) << "an interpreter outlived the reply";
  EXPECT_TRUE(decoys.allRunning()) << "a process named otherwise was signalled";
  EXPECT_TRUE(waitFor([&] { return robotMode() == 5; }, kEventDeadline)) << "robot mode " << robotMode();
  const std::size_t stopped = moves();
  const Four joints = feedback_->joints();
  EXPECT_TRUE(staysFalse([&] { return moves() != stopped || !near(feedback_->joints(), joints, 1e-6); }, 1500ms))
      << "the arm moved on after the stop: " << text(joints) << " -> " << text(feedback_->joints());

  // The next start runs exactly one program.
  ASSERT_EQ(runScript(), run);
  EXPECT_TRUE(waitFor([&] { return FindByName("lua").size() == 1; }, kStartUpDeadline));
  EXPECT_TRUE(waitFor([&] { return moves() >= stopped + 4; }, kStartUpDeadline)) << "the second program moved nothing";
  EXPECT_TRUE(staysFalse([&] { return FindByName("lua").size() > 1; }, 1s));
  // A start while it runs is refused and starts nothing.
  const std::string again = std::string("RunScript(") + kProject + ")";
  EXPECT_EQ(command(29999, again, "-1,{}," + again + ";", kEventDeadline), "-1,{}," + again + ";");
  EXPECT_TRUE(staysFalse([&] { return FindByName("lua").size() > 1; }, 500ms));

  ASSERT_EQ(command(29999, "StopScript()", "0,{},StopScript();", kStopDeadline), "0,{},StopScript();");
  EXPECT_TRUE(FindByName("lua").empty());
  EXPECT_TRUE(decoys.allRunning());
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
