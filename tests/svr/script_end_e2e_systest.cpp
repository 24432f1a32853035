// How a robot program's start, end and stop reach its clients on the whole
// stack: the installed start script on Debian's lua5.3 with the built
// plug-in, started by the pendant's debugger routes or by RunScript on 29999
// through brevan. A refused start answers false, a failed program's error
// reaches the report ports and the alarm list, and once the interpreter is
// gone neither the debugger state nor the script word says it runs.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "tests/clients/http_client.h"
#include "tests/harness/orphan_reaper.h"
#include "tests/plugin/support/lua_run.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

constexpr const char* kTrue = "{\"status\":true}";
constexpr const char* kFalse = "{\"status\":false}";
constexpr int kPrintPort = 5000;
constexpr int kEventLogPort = 5003;

std::string buildDir() { return fs::path(built::kPlcHost).parent_path().parent_path().string(); }

// Living processes named "lua", as the controller counts them: one that is
// ending, its command line already gone, runs until it is a zombie.
std::vector<pid_t> interpreters() { return zelor::common::process::FindByName("lua"); }

class ScriptEndStack : public WholeStack {
 protected:
  void SetUp() override {
    const ProcessResult install = runProcess({std::string(built::kSourceDir) + "/scripts/install-root.sh", buildDir()});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    installInterpreter();
    ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
    ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  }

  void TearDown() override {
    for (const std::string& name : projects_) fs::remove_all(projectPath(name));
    WholeStack::TearDown();
  }

  // The installed interpreter link stays "lua"; a sanitized plug-in needs its
  // runtime preloaded into the stock interpreter, so a small launcher named
  // lua does that and runs lua5.3 under the name lua.
  static void installInterpreter() {
    // The data server's start line pipes the interpreter's output into it.
    const fs::path ombrel = fs::path(zelor::paths::kBin) / "ombrel";
    if (!fs::exists(ombrel)) fs::create_symlink(built::kOmbrel, ombrel);
    if (*built::kSanitizerRuntime == '\0') return;
    const fs::path link = zelor::paths::kLuaInterpreter;
    const fs::path real = link.parent_path() / "real" / "lua";
    fs::create_directories(real.parent_path());
    fs::remove(real);
    fs::create_symlink("/usr/bin/lua5.3", real);
    fs::remove(link);  // never write through the link into the system
    std::ofstream(link) << "#!/bin/sh\nLD_PRELOAD=" << built::kSanitizerRuntime
                        << " ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:intercept_tls_get_addr=0 exec "
                        << real.string() << " \"$@\"\n";
    fs::permissions(link, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }

  static fs::path projectPath(const std::string& name) {
    return fs::path(zelor::paths::kProjectDir) / "project" / name;
  }

  // A project whose src0.lua holds body.
  void writeProject(const std::string& name, const std::string& body) {
    const fs::path dir = projectPath(name);
    fs::create_directories(dir);
    std::ofstream(dir / "prj.json") << R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "point"})";
    std::ofstream(dir / "global.lua") << "-- global\n";
    std::ofstream(dir / "point.lua") << "-- points\n";
    std::ofstream(dir / "src0.lua") << body;
    projects_.push_back(name);
  }

  static HttpReply post(const std::string& path, const std::string& body, int timeoutMs = 8000) {
    return httpRequest(kDataPort, "POST", path, body, timeoutMs);
  }

  // The last debugger command reported by debugger/state.
  static std::string debuggerState() {
    const HttpReply r = httpRequest(kDataPort, "GET", "/debugger/state");
    Json::Value v;
    Json::Reader().parse(r.body, v);
    return v["value"].asString();
  }

  static bool noInterpreter() { return interpreters().empty(); }

  // What brevan's program router said about interpreters: their pids, run
  // status and stops.
  std::string routerLines() {
    std::string found;
    std::istringstream in(brevan_->originalStdout());
    for (std::string line; std::getline(in, line);) {
      if (line.find("lua") != std::string::npos || line.find("runstatus") != std::string::npos ||
          line.find("process[") != std::string::npos)
        found += line + "\n";
    }
    return found;
  }

  // Once the interpreter is gone, the very next reads already say stopped.
  void expectEndedState(const std::string& what) {
    ASSERT_TRUE(waitFor(noInterpreter, kStopDeadline)) << what << ": the interpreter still runs\n"
                                                       << linesWith("script word") << linesWith("luaState");
    EXPECT_EQ(debuggerState(), "stop") << what;
    EXPECT_EQ(word(robot_map::kScriptStatus), 0) << what;
  }

  // Who runs the robot: the pendant's script routes act under "tp", the
  // text commands under "tcp".
  static void inControl(const char* mode) { ASSERT_EQ(postRemoteMode(mode).body, kTrue) << mode; }

  // RunScript(name) answers 0; on failure, what may have refused it.
  void runScript(const std::string& name) {
    const std::string expected = "0,{},RunScript(" + name + ");";
    const std::string reply = command(29999, "RunScript(" + name + ")", expected, kEventDeadline);
    ASSERT_EQ(reply, expected) << "script word " << word(robot_map::kScriptStatus) << ", interpreters "
                               << interpreters().size() << ", state " << debuggerState() << "\n"
                               << linesWith("lua") << linesWith("script");
  }

  OrphanReaper reaper_;
  std::vector<std::string> projects_;
};

TEST_F(ScriptEndStack, RefusedStartsAnswerFalseAndAStartedProgramIsReported) {
  writeProject("longrun", "while true do Sleep(50) end\n");
  const fs::path noPrj = projectPath("noprj");
  fs::create_directories(noPrj);
  std::ofstream(noPrj / "src0.lua") << "-- no prj.json\n";
  ASSERT_NO_FATAL_FAILURE(inControl("tp"));
  projects_.push_back("noprj");

  struct Row {
    const char* what;
    std::string body;
  };
  const std::vector<Row> refused = {
      {"no such project", R"({"project":"nosuch"})"},
      {"no prj.json", R"({"project":"noprj"})"},
      {"unsafe name", R"x({"project":"a$(touch /tmp/p)"})x"},
      {"no project member", R"({"name":"longrun"})"},
  };
  for (const Row& row : refused) {
    const HttpReply r = post("/debugger/start", row.body);
    EXPECT_TRUE(r.answered) << row.what;
    EXPECT_EQ(r.status, 500) << row.what;
    EXPECT_EQ(r.body, kFalse) << row.what;
    EXPECT_TRUE(noInterpreter()) << row.what;
    EXPECT_NE(debuggerState(), "start") << row.what;
  }
  ASSERT_NO_FATAL_FAILURE(inControl("tcp"));
  EXPECT_NE(errorIds().find("8192"), std::string::npos) << errorIds();
  EXPECT_NE(access("/tmp/p", F_OK), 0);
  // An alarm stops every program: cleared before the start that happens.
  ASSERT_EQ(command(29999, "ClearError()", "0,{},ClearError();", kEventDeadline), "0,{},ClearError();");
  ASSERT_TRUE(waitFor([] { return errorIds().find("8192") == std::string::npos; }, kEventDeadline)) << errorIds();
  ASSERT_NO_FATAL_FAILURE(inControl("tp"));

  // A start that happens answers true, and the program runs.
  const HttpReply started = post("/debugger/start", R"({"project":"longrun"})");
  EXPECT_EQ(started.status, 200);
  EXPECT_EQ(started.body, kTrue);
  EXPECT_TRUE(waitFor([] { return !interpreters().empty(); }, kStartUpDeadline));
  EXPECT_TRUE(waitFor([] { return debuggerState() == "run"; }, kStartUpDeadline)) << debuggerState() << "\n"
                                                                                  << routerLines();

  // A second start while it runs is refused and leaves the program alone.
  const std::vector<int> running = interpreters();
  const HttpReply again = post("/debugger/start", R"({"project":"longrun"})");
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(again.body, kFalse);
  EXPECT_EQ(interpreters(), running);
  EXPECT_EQ(debuggerState(), "run");

  // The pendant's stop answers once the interpreter is gone.
  const HttpReply stopped = post("/debugger/stop", "{}");
  EXPECT_EQ(stopped.body, kTrue);
  EXPECT_TRUE(noInterpreter()) << "the stop answered while the interpreter ran\n" << routerLines();
  EXPECT_EQ(debuggerState(), "stop");
  EXPECT_EQ(word(robot_map::kScriptStatus), 0);
}

TEST_F(ScriptEndStack, AFailedProgramReachesTheReportPortsAndTheAlarmList) {
  UdpListener prints(kPrintPort);
  UdpListener events(kEventLogPort);
  ASSERT_TRUE(prints.bound() && events.bound());
  writeProject("fails", "print('before the error')\nGo({coordinate = {250, 50, 0}})\nprint('never')\n");
  ASSERT_NO_FATAL_FAILURE(inControl("tp"));
  ASSERT_EQ(post("/debugger/start", R"({"project":"fails"})").body, kTrue);

  const std::string expected = "Incorrect motion point for MovJ instruction";
  std::string printed;
  ASSERT_TRUE(waitFor(
      [&] {
        while (auto d = prints.next(50ms)) printed += *d + "\n";
        return printed.find(expected) != std::string::npos;
      },
      kStartUpDeadline))
      << printed;
  EXPECT_NE(printed.find("ERROR"), std::string::npos) << printed;
  EXPECT_NE(printed.find("src0.lua:2:"), std::string::npos) << printed;
  std::string logged;
  EXPECT_TRUE(waitFor(
      [&] {
        while (auto d = events.next(50ms)) logged += *d + "\n";
        return logged.find(expected) != std::string::npos;
      },
      kEventDeadline))
      << logged;

  ASSERT_NO_FATAL_FAILURE(expectEndedState("error end"));
  ASSERT_NO_FATAL_FAILURE(inControl("tcp"));
  EXPECT_TRUE(waitFor([] { return errorIds().find("36098") != std::string::npos; }, kEventDeadline)) << errorIds();
}

TEST_F(ScriptEndStack, AProgramThatEndsByItselfLeavesRun) {
  UdpListener prints(kPrintPort);
  ASSERT_TRUE(prints.bound());
  // The program runs until the test opens its gate, then ends by itself.
  const fs::path gate = projectPath("short") / "gate";
  writeProject("short", "while not io.open('" + gate.string() + "') do Sleep(20) end\nprint('last line')\n");
  const auto openGate = [&] { std::ofstream(gate).flush(); };

  // Started by the pendant, ended by itself.
  ASSERT_NO_FATAL_FAILURE(inControl("tp"));
  fs::remove(gate);
  ASSERT_EQ(post("/debugger/start", R"({"project":"short"})").body, kTrue);
  EXPECT_TRUE(waitFor([] { return debuggerState() == "run"; }, kStartUpDeadline)) << debuggerState();
  openGate();
  std::string printed;
  EXPECT_TRUE(waitFor(
      [&] {
        while (auto d = prints.next(50ms)) printed += *d;
        return printed.find("last line") != std::string::npos;
      },
      kEventDeadline))
      << printed;
  ASSERT_NO_FATAL_FAILURE(expectEndedState("pendant start, own end"));
  ASSERT_NO_FATAL_FAILURE(inControl("tcp"));

  // Started by RunScript, ended by itself: the word lets the next start in.
  for (const char* what : {"RunScript, own end", "RunScript again, own end"}) {
    fs::remove(gate);
    ASSERT_NO_FATAL_FAILURE(runScript("short"));
    EXPECT_TRUE(waitFor([] { return !interpreters().empty(); }, kStartUpDeadline)) << what;
    openGate();
    ASSERT_NO_FATAL_FAILURE(expectEndedState(what));
  }
}

TEST_F(ScriptEndStack, AfterStopScriptTheStateIsNotRun) {
  writeProject("longrun", "while true do Sleep(50) end\n");
  ASSERT_NO_FATAL_FAILURE(runScript("longrun"));
  EXPECT_TRUE(waitFor([] { return debuggerState() == "run"; }, kStartUpDeadline)) << debuggerState();

  // Stopped by the text command: from its answer on, the state is not "run".
  ASSERT_EQ(command(29999, "StopScript()", "0,{},StopScript();", kStopDeadline), "0,{},StopScript();");
  EXPECT_NE(debuggerState(), "run");
  ASSERT_NO_FATAL_FAILURE(expectEndedState("StopScript"));
}

// A stop sent as soon as the start has answered, on either road: a start is
// answered once the interpreter runs, so the stop finds and ends it.
TEST_F(ScriptEndStack, AStopRightAfterTheStartLeavesNoProgram) {
  writeProject("longrun", "while true do Sleep(50) end\n");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(inControl("tcp"));
    ASSERT_NO_FATAL_FAILURE(runScript("longrun"));
    // Answered once the interpreter ran: none now means it has already ended
    // (how, the router's lines and the alarms tell) or never ran.
    EXPECT_FALSE(noInterpreter()) << "RunScript answered 0 and no interpreter runs; script word "
                                  << word(robot_map::kScriptStatus) << "\n"
                                  << routerLines() << errorIds() << "\n"
                                  << linesWith("lua");
    ASSERT_EQ(command(29999, "StopScript()", "0,{},StopScript();", kStopDeadline), "0,{},StopScript();");
    EXPECT_TRUE(noInterpreter()) << "the stop answered while the interpreter ran\n" << linesWith("lua");
    EXPECT_FALSE(waitFor([] { return !noInterpreter(); }, 1s)) << "an interpreter started after the stop";
    ASSERT_NO_FATAL_FAILURE(expectEndedState("StopScript at once"));
    ASSERT_NO_FATAL_FAILURE(inControl("tp"));

    ASSERT_EQ(post("/debugger/start", R"({"project":"longrun"})").body, kTrue);
    EXPECT_FALSE(noInterpreter()) << "the pendant's start answered before the interpreter ran";
    EXPECT_EQ(post("/debugger/stop", "{}").body, kTrue);
    EXPECT_TRUE(noInterpreter()) << "the stop answered while the interpreter ran\n" << routerLines();
    EXPECT_FALSE(waitFor([] { return !noInterpreter(); }, 1s)) << "an interpreter started after the stop";
    ASSERT_NO_FATAL_FAILURE(expectEndedState("pendant stop at once"));
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
