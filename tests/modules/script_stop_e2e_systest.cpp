// A robot program started with RunScript on the whole stack, stopped with
// StopScript: when the reply comes the interpreter is gone, the arm makes no
// further move and is back in the enabled mode, processes whose names only
// contain "lua" are untouched, and the next RunScript runs one interpreter.
// A stop that comes while the start is still under way, on any road that
// stops a program, ends that start's program too.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "tests/svr/support/lua_install.h"
#include "tests/harness/wait_for.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr const char* kProject = "loopmoves";
// Loops two joint moves either side of the start pose, with a Sync between
// rounds, as long as it runs.
constexpr const char* kRaceProject = "looprace";
constexpr Four kRest = {0, 90, -50, 0};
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
  const fs::path race = fs::path(zelor::paths::kProjectDir) / "project" / kRaceProject;
  writeInstalled(race / "prj.json", R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "point.json"})");
  writeInstalled(race / "global.lua", "-- global\n");
  writeInstalled(race / "point.json.lua", "-- points\n");
  writeInstalled(race / "src0.lua",
                 "while true do\n"
                 "  MoveJ({joint = {20, 70, -50, 20}})\n"
                 "  MoveJ({joint = {-20, 70, -50, -20}})\n"
                 "  Sync()\n"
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

// What stops a program in this test's rounds.
enum class StopRoad { kStopScript, kPendantStop, kDisableRobot };

const char* roadName(StopRoad road) {
  switch (road) {
    case StopRoad::kStopScript:
      return "StopScript() on 30003";
    case StopRoad::kPendantStop:
      return "POST /debugger/stop";
    case StopRoad::kDisableRobot:
      return "DisableRobot() on 30003";
  }
  return "";
}

// Each joint only ever comes nearer the target, within tolerance, while the
// arm moves there: a move left in the queue ahead of the one sent would first
// lead it away.
class StraightTo {
 public:
  explicit StraightTo(const Four& target) : target_(target) { best_.fill(1e9); }
  void see(const Four& joints) {
    for (std::size_t i = 0; i < joints.size(); ++i) {
      const double off = std::fabs(joints[i] - target_[i]);
      if (off > best_[i] + kTolerance) {
        straight_ = false;
        away_ = joints;
      }
      best_[i] = std::min(best_[i], off);
    }
  }
  bool straight() const { return straight_; }
  const Four& away() const { return away_; }

 private:
  static constexpr double kTolerance = 0.05;
  Four target_;
  Four best_{};
  Four away_{};
  bool straight_ = true;
};

// The commands of these rounds go over one held connection per port, as a
// client that drives the robot would keep them: a port serves one client at a
// time, and a fresh connection each time meets the last one's slot.
class ScriptStopRace : public ScriptStopStack {
 protected:
  static constexpr int kNoReply = -1000;

  // A connection that the port serves: one it closes at once (the slot of a
  // client before still held) is made again.
  static std::unique_ptr<Client> served(int port) {
    const auto deadline = Clock::now() + kEventDeadline;
    while (Clock::now() < deadline) {
      auto client = std::make_unique<Client>(port);
      if (client->connected() && ask(*client, "RobotMode()", 5s).find("RobotMode();") != std::string::npos) {
        return client;
      }
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }

  // RobotMode()'s value on 29999, or kNoReply when no reply came.
  int robotModeReply() {
    const std::vector<std::string> values = valuesOf(ask(*control_, "RobotMode()", kEventDeadline));
    return values.empty() || values[0].empty() ? kNoReply : std::atoi(values[0].c_str());
  }

  static bool noInterpreter() { return FindByName("lua").empty(); }

  // Where each of brevan's threads waits: its name, state and wait channel.
  std::string brevanThreads() {
    const std::string tasks = "/proc/" + std::to_string(brevan_->process().pid()) + "/task";
    std::string found;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
      std::string name = readFile(task.path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      const std::string stat = readFile(task.path() / "stat");
      const std::size_t close = stat.rfind(')');
      const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
      found += task.path().filename().string() + " " + name + " " + state + " " + readFile(task.path() / "wchan") + "\n";
    }
    return found;
  }

  // Sends line on 29999 and waits until the word at offset is 1 (the start
  // is under way) or a reply comes; what came meanwhile goes into early.
  bool startUnderWay(const std::string& line, std::size_t offset, std::string& early) {
    control_->send(line);
    return waitFor(
        [&] {
          if (word(offset) == 1) return true;
          early += control_->read(64, 1ms);
          return !early.empty() || control_->closedByPeer();
        },
        kEventDeadline, 1ms) &&
           early.empty();
  }

  // The rest of a reply whose echo is echo.
  std::string replyOf(std::string got, const std::string& echo) {
    const auto deadline = Clock::now() + kEventDeadline;
    while (Clock::now() < deadline && got.find(echo) == std::string::npos && !control_->closedByPeer()) {
      got += control_->read(1, 100ms);
    }
    return got;
  }

  // The stop of the row: its reply as the client reads it, and whether it
  // told the stop happened.
  bool stopBy(StopRoad road, std::string& reply) {
    switch (road) {
      case StopRoad::kStopScript:
        reply = ask(*other_, "StopScript()", kStopDeadline);
        return reply == "0,{},StopScript();";
      case StopRoad::kPendantStop: {
        const HttpReply r = httpRequest(kDataPort, "POST", "/debugger/stop", "{}", kEventMs);
        reply = std::to_string(r.status) + " " + r.body;
        return r.status == 200 && r.body == "{\"status\":true}";
      }
      case StopRoad::kDisableRobot:
        reply = ask(*other_, "DisableRobot()", kStopDeadline);
        return reply == "0,{},DisableRobot();";
    }
    return false;
  }

  // Sends a joint move to the rest pose and follows the arm until it is
  // there and still: false when it never got there or went another way.
  void expectStraightBackToRest(const std::string& what) {
    ASSERT_TRUE(atRest(kEventDeadline)) << what << ": the arm does not come to rest after the stop";
    const std::string line = "JointMovJ(0,90,-50,0)";
    ASSERT_EQ(ask(*control_, line, kEventDeadline), "0,{}," + line + ";") << what;
    StraightTo path(kRest);
    Four lastJoints = feedback_->joints();
    auto lastChange = Clock::now();
    const bool arrived = waitFor(
        [&] {
          const Four joints = feedback_->joints();
          path.see(joints);
          if (joints != lastJoints) {
            lastJoints = joints;
            lastChange = Clock::now();
          }
          return near(joints, kRest, 0.01) && Clock::now() - lastChange >= 200ms;
        },
        kEventDeadline, 4ms);
    EXPECT_TRUE(arrived) << what << ": the arm is at " << text(feedback_->joints()) << ", not back at rest";
    EXPECT_TRUE(path.straight()) << what << ": on its way back the arm went to " << text(path.away())
                                 << ": a move of the stopped program was still queued";
  }

  // 29999, where the program is started and the robot driven; 30003, where
  // the text commands stop it.
  std::unique_ptr<Client> control_;
  std::unique_ptr<Client> other_;
};

// RunScript on 29999 and a stop on another road while the start is under
// way: once RunScript has begun (the control-type word it sets first) or
// once it hands the interpreter's line to the shell (the script word), and
// up to 250 ms after. The stop answers that it happened, and then no
// interpreter runs, the robot does not run a program, a move sent next goes
// straight where it is sent (nothing of the program is left in the queue),
// and nothing starts again afterwards. RunScript answers either way: 0 when
// its program ran before the stop ended it, -1 when the stop came first.
TEST_F(ScriptStopRace, AStopWhileTheStartIsUnderWayEndsItsProgram) {
  ASSERT_NO_FATAL_FAILURE(installInterpreter());
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  control_ = served(29999);
  other_ = served(30003);
  ASSERT_TRUE(control_ && other_) << "no connection served";
  ASSERT_EQ(ask(*control_, "EnableRobot()", 25s), "0,{},EnableRobot();");
  ASSERT_TRUE(waitFor([&] { return robotMode() == 5; }, kEventDeadline)) << robotMode();

  struct Trigger {
    const char* what;
    std::size_t word;
  };
  const Trigger begun{"after RunScript began", robot_map::kControlType};
  const Trigger lineGiven{"after the start line went to the shell", robot_map::kScriptStatus};
  struct Row {
    StopRoad road;
    Trigger trigger;
    int delayMs;
  };
  std::vector<Row> rows;
  for (const int delay : {0, 10, 25, 50, 100, 250}) rows.push_back({StopRoad::kStopScript, begun, delay});
  for (const int delay : {0, 5, 10, 25}) rows.push_back({StopRoad::kStopScript, lineGiven, delay});
  for (const int delay : {0, 10, 50}) rows.push_back({StopRoad::kPendantStop, lineGiven, delay});
  for (const int delay : {0, 25}) rows.push_back({StopRoad::kDisableRobot, lineGiven, delay});

  const std::string run = std::string("RunScript(") + kRaceProject + ")";
  int startsThatRan = 0;
  for (const Row& row : rows) {
    const std::string what = std::string(roadName(row.road)) + " " + std::to_string(row.delayMs) + " ms " +
                             row.trigger.what;
    SCOPED_TRACE(what);
    ASSERT_TRUE(waitFor(noInterpreter, kEventDeadline)) << "an interpreter from the last round";
    ASSERT_EQ(word(robot_map::kScriptStatus), 0);
    // Set back so that RunScript's own change of it tells it has begun.
    robotMap::instance().storeWord(robot_map::kControlType, 2);

    std::string early;
    ASSERT_TRUE(startUnderWay(run, row.trigger.word, early))
        << "RunScript never began: " << early << "\ncontrol-type word " << word(robot_map::kControlType)
        << ", script word " << word(robot_map::kScriptStatus) << "\n"
        << linesWith("func =") << brevanThreads();
    std::this_thread::sleep_for(std::chrono::milliseconds(row.delayMs));

    std::string stopReply;
    const bool stopped = stopBy(row.road, stopReply);
    const bool runningAtReply = !noInterpreter();
    const std::string started = replyOf(early, run + ";");
    ASSERT_TRUE(stopped) << "the stop answered " << stopReply << "\n" << linesWith("stop lua") << linesWith("lua");
    EXPECT_TRUE(started == "0,{}," + run + ";" || started == "-1,{}," + run + ";") << "RunScript answered " << started;
    if (started == "0,{}," + run + ";") ++startsThatRan;
    // A text command's stop answers once the program is gone; the pendant's
    // is carried out by the program router, which the reply need not wait for.
    if (row.road != StopRoad::kPendantStop) {
      EXPECT_FALSE(runningAtReply) << "the stop answered while an interpreter ran";
    }
    EXPECT_TRUE(waitFor(noInterpreter, kEventDeadline))
        << "the program runs on after the stop: RunScript answered " << started << "\n"
        << linesWith("lua");
    int mode = kNoReply;
    EXPECT_TRUE(waitFor(
        [&] {
          mode = robotModeReply();
          return mode != 7 && mode != kNoReply;
        },
        kEventDeadline))
        << "RobotMode() answers " << mode;

    if (row.road == StopRoad::kDisableRobot) {
      ASSERT_EQ(ask(*control_, "EnableRobot()", 25s), "0,{},EnableRobot();");
    } else if (row.road == StopRoad::kPendantStop) {
      // The pendant's stop leaves the queue stopped; Continue() runs what is
      // left in it.
      ASSERT_EQ(ask(*control_, "Continue()", kEventDeadline), "0,{},Continue();");
    }
    ASSERT_NO_FATAL_FAILURE(expectStraightBackToRest(what));

    // Nothing started again meanwhile, nor does it now.
    EXPECT_TRUE(staysFalse([] { return !noInterpreter(); }, 500ms)) << "an interpreter started after the stop";
    mode = robotModeReply();
    EXPECT_TRUE(mode != 7 && mode != kNoReply) << "RobotMode() answers " << mode << " after the stop";
    EXPECT_EQ(word(robot_map::kScriptStatus), 0) << "the script word says a program runs after the stop";
  }
  // Not a condition of the rounds: how many starts ran before their stop.
  RecordProperty("StartsThatRanBeforeTheirStop", startsThatRan);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
