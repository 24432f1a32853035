// RunScript, StopScript, PauseScript and ContinueScript through port 29999,
// with a stand-in interpreter installed in the sandbox.
#include <csignal>

#include "lib/common/process/proc_entry.h"
#include "tests/modules/rpc_api/control/control_rig.h"
#include "tests/modules/support/request_taker.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using namespace ids;
using Ids = std::vector<std::uint16_t>;

// Path of the stub interpreter's log; the tests compare its whole text with the expected
// arguments, look in it for "SIGTERM" lines, and treat the file's mere existence as proof that the
// stub was started.
const std::string kStubLog = "/tmp/lua_stub.log";

class ScriptCommands : public ControlRig {
 protected:
  // Copies the stub over the interpreter path before the base fixture's SetUp runs.
  // overwrite_existing replaces a copy left by an earlier test, and owner_all gives the owner
  // read, write and execute rights so the file can be run.
  void SetUp() override {
    const std::filesystem::path interpreter = zelor::paths::kLuaInterpreter;
    std::filesystem::create_directories(interpreter.parent_path());
    std::filesystem::copy_file(std::string(built::kSourceDir) + "/sim/lua_stub/lua", interpreter,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(interpreter, std::filesystem::perms::owner_all);
    ControlRig::SetUp();
  }

  // Reads the file again on each call, so the polling lambdas given to waitFor see the stub's
  // latest output rather than a cached copy.
  static std::string stubLog() { return readFile(kStubLog); }
  static bool stubStarted() { return std::filesystem::exists(kStubLog); }
};

TEST_F(ScriptCommands, RunScriptStartsTheInterpreterAndStopScriptEndsIt) {
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("RunScript(demo)", "0,{},RunScript(demo);", sent), "0,{},RunScript(demo);");
  // A successful RunScript sends exactly these three packets in this order: the control type, a
  // stop-and-clear of the queue, then a queue start.
  ASSERT_EQ(idsOf(sent), (Ids{kControlType, kStopClear, kStartQueue}));
  EXPECT_EQ(sent[0].params, Bytes{1});
  // The control type ends at 1 and the script status at 1, the value the refusal rows below use
  // for a running script (2 is paused).
  EXPECT_EQ(word(robot_map::kControlType), 1);
  EXPECT_EQ(word(robot_map::kScriptStatus), 1);
  const std::string dir = std::string(zelor::paths::kProjectDir) + "/project/demo/";
  // The stub's expected arguments, one per line: the library's zelor.lua, the literal text null,
  // the project's two cpu scripts joined by a comma, then global.lua and point.json.lua from the
  // project folder.
  const std::string arguments = std::string(zelor::paths::kLuaDir) + "/zelor.lua\nnull\n" + dir + "src0.lua," + dir +
                                "src1.lua\n" + dir + "global.lua\n" + dir + "point.json.lua\n";
  // Polls until the log holds exactly that text or kStartUpDeadline passes, and prints the log on
  // failure.
  ASSERT_TRUE(waitFor([&] { return stubLog() == arguments; }, kStartUpDeadline)) << stubLog();

  // A second RunScript while the status is 1 is refused with -1 and sends no packet at all.
  EXPECT_EQ(call("RunScript(demo)", "-1,{},RunScript(demo);", sent), "-1,{},RunScript(demo);");
  EXPECT_TRUE(sent.empty()) << describe(sent);

  // With kIsErr set, StopScript is refused and the interpreter must not be signalled; the 200ms
  // sleep gives a stray SIGTERM time to reach the log before the check.
  setWord(robot_map::kIsErr, 1);
  EXPECT_EQ(call("StopScript()", "-1,{},StopScript();"), "-1,{},StopScript();");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(stubLog().find("SIGTERM"), std::string::npos) << "the script still runs";
  setWord(robot_map::kIsErr, 0);

  // The reply only comes once the interpreter has ended, so it must take at least 160ms;
  // kStopDeadline is passed as the longer wait for that reply.
  const auto start = Clock::now();
  EXPECT_EQ(call("StopScript()", "0,{},StopScript();", sent, kStopDeadline), "0,{},StopScript();");
  EXPECT_GE(Clock::now() - start, 160ms);
  // The queue is cleared again once the interpreter has ended: nothing it
  // queued until then runs.
  EXPECT_EQ(idsOf(sent), (Ids{kStopClear, kStopClear, kStartQueue}));
  // Ended before the reply.
  EXPECT_NE(stubLog().find("SIGTERM\n"), std::string::npos) << stubLog();
  // Once the reply arrives, no process named lua may remain.
  EXPECT_TRUE(zelor::common::process::FindByName("lua").empty());
  EXPECT_EQ(word(robot_map::kScriptStatus), 0);
}

TEST_F(ScriptCommands, DisableRobotEndsTheRunningScript) {
  ASSERT_EQ(call("RunScript(demo)", "0,{},RunScript(demo);"), "0,{},RunScript(demo);");
  ASSERT_TRUE(waitFor([] { return stubStarted(); }, kStartUpDeadline));
  // The next three reads of kEnableStatus answer 0, 0 and then 1, in that order.
  peer_.setReadSequence(kEnableStatus, {{0}, {0}, {1}});
  // Kept alive until the end of the test, so the disable request posted to kDisableRequest has a
  // taker.
  const RequestTaker dataServer(robot_map::kDisableRequest);
  EXPECT_EQ(call("DisableRobot()", "0,{},DisableRobot();"), "0,{},DisableRobot();");
  // The stop is not awaited by the reply here, so the SIGTERM line is polled for within
  // kEventDeadline.
  EXPECT_TRUE(waitFor([] { return stubLog().find("SIGTERM\n") != std::string::npos; }, kEventDeadline)) << stubLog();
  EXPECT_EQ(word(robot_map::kScriptStatus), 0);
  // After the disable, the script status is 0 and the control type is 2.
  EXPECT_EQ(word(robot_map::kControlType), 2);
}

TEST_F(ScriptCommands, RunScriptRefusesAndStartsNothing) {
  const std::filesystem::path demo = projectPath("project/demo");
  struct Row {
    std::string name;
    std::string command;
    std::string reply;
    std::function<void()> setUp;
    std::function<void()> undo;
  };
  // Each row's setUp breaks one precondition and its undo restores it, so the rows stay
  // independent. A wrong argument count answers -20000, and every state or project problem answers
  // -1.
  const std::vector<Row> rows = {
      {"no argument", "RunScript()", "-20000", [] {}, [] {}},
      {"two arguments", "RunScript(a,b)", "-20000", [] {}, [] {}},
      {"running", "RunScript(demo)", "-1", [] { setWord(robot_map::kScriptStatus, 1); },
       [] { setWord(robot_map::kScriptStatus, 0); }},
      {"paused", "RunScript(demo)", "-1", [] { setWord(robot_map::kScriptStatus, 2); },
       [] { setWord(robot_map::kScriptStatus, 0); }},
      {"missing script", "RunScript(demo)", "-1", [demo] { std::filesystem::remove(demo / "src1.lua"); },
       [demo] { writeText(demo / "src1.lua", "--\n"); }},
      {"no scripts", "RunScript(demo)", "-1",
       [demo] { writeText(demo / "prj.json", R"({"cpus": [], "global": "global.lua", "teach_point": "point.json"})"); },
       [] { writeLuaProject("demo"); }},
      {"teach point outside the project", "RunScript(demo)", "-1",
       [demo] {
         // A teach point whose path climbs out of the project folder with .. is refused like a
         // missing file.
         writeText(demo / "prj.json", R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "../point"})");
       },
       [] { writeLuaProject("demo"); }},
      {"missing global", "RunScript(demo)", "-1", [demo] { std::filesystem::remove(demo / "global.lua"); },
       [] { writeLuaProject("demo"); }},
      {"unknown project", "RunScript(nothing)", "-1", [] {}, [] {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.setUp();
    // For example, the row "no argument" expects "-20000,{},RunScript();".
    const std::string expected = row.reply + ",{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    EXPECT_TRUE(sent.empty()) << describe(sent);
    row.undo();
  }
  // A folder name that would break out of the command line's quotes.
  const std::string hostile = "q\";touch$IFS'pwned';\"";
  // writeLuaProject builds a complete, valid project under that name, so the folder name is the
  // only reason left for a refusal.
  writeLuaProject(hostile);
  const std::string command = "RunScript(" + hostile + ")";
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call(command, "-1,{}," + command + ";", sent), "-1,{}," + command + ";");
  EXPECT_TRUE(sent.empty()) << describe(sent);
  // Waits 300ms so that a late start of the interpreter, or of a shell command, would show up
  // before the checks.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(stubStarted());
  // The command hidden in the name must not have run: no file named pwned exists in brevan's
  // working directory.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(brevan_.workingDir()) / "pwned"));
  EXPECT_EQ(word(robot_map::kScriptStatus), 0);
}

TEST_F(ScriptCommands, PauseAndContinue) {
  std::vector<PeerRequest> sent;
  // With the script status at 0, PauseScript is refused and sends nothing.
  EXPECT_EQ(call("PauseScript()", "-1,{},PauseScript();", sent), "-1,{},PauseScript();");
  EXPECT_TRUE(sent.empty()) << describe(sent);

  setWord(robot_map::kScriptStatus, 1);
  EXPECT_EQ(call("PauseScript()", "0,{},PauseScript();", sent), "0,{},PauseScript();");
  // The kernel's alarms are read after the pause: it may have refused it.
  ASSERT_EQ(idsOf(sent), (Ids{kStopQueue, kClearAlarms, kExterAxis}));
  // The alarms are fetched with a read; the exter-axis packet is written at once and carries the
  // uint32 19 followed by eight zero bytes.
  EXPECT_EQ(sent[1].ctrl, kRead);
  EXPECT_EQ(sent[2].ctrl, kWriteNow);
  EXPECT_EQ(sent[2].params, concat(bytesOf(std::uint32_t{19}), Bytes(8, 0)));
  // A pause that succeeds moves the status from 1 to 2.
  EXPECT_EQ(word(robot_map::kScriptStatus), 2);

  EXPECT_EQ(call("ContinueScript()", "0,{},ContinueScript();", sent), "0,{},ContinueScript();");
  // ContinueScript sends the control type, a queue start, then the exter-axis packet, which
  // carries 20 in place of 19.
  ASSERT_EQ(idsOf(sent), (Ids{kControlType, kStartQueue, kExterAxis}));
  EXPECT_EQ(sent[2].params, concat(bytesOf(std::uint32_t{20}), Bytes(8, 0)));
  EXPECT_EQ(word(robot_map::kScriptStatus), 1);
  EXPECT_EQ(word(robot_map::kControlType), 1);

  // Running, not paused: refused, the control type already set.
  setWord(robot_map::kControlType, 2);
  EXPECT_EQ(call("ContinueScript()", "-1,{},ContinueScript();", sent), "-1,{},ContinueScript();");
  // Only the control-type packet goes out before the refusal, and it sets the word back from 2 to
  // 1.
  EXPECT_EQ(idsOf(sent), Ids{kControlType});
  EXPECT_EQ(word(robot_map::kControlType), 1);
  // With the status at 1 and the control type already 1, a second ContinueScript is refused
  // without sending any packet.
  EXPECT_EQ(call("ContinueScript()", "-1,{},ContinueScript();", sent), "-1,{},ContinueScript();");
  EXPECT_TRUE(sent.empty()) << describe(sent);

  // A pause the kernel refused (alarm 106, conveyor tracking): -1, the
  // program still running, the rail not paused.
  Bytes alarms(32, 0);
  // 106 / 8 = 13 and 106 % 8 = 2, so byte 13 becomes 0x04; this sets bit 106 and no other bit
  // across the 32 bytes.
  alarms[106 / 8] = 1u << (106 % 8);
  // From here on, every alarm read returns that bitmap.
  peer_.setReadReply(kClearAlarms, alarms);
  setWord(robot_map::kScriptStatus, 1);
  EXPECT_EQ(call("PauseScript()", "-1,{},PauseScript();", sent), "-1,{},PauseScript();");
  // Once the alarm is seen, no exter-axis packet follows and the status stays at 1.
  EXPECT_EQ(idsOf(sent), (Ids{kStopQueue, kClearAlarms}));
  EXPECT_EQ(word(robot_map::kScriptStatus), 1);
  // Restores an empty alarm bitmap, so the later pause is not refused for this alarm.
  peer_.setReadReply(kClearAlarms, Bytes(32, 0));

  // Lost effect packets.
  peer_.setUnansweredNext(kStopQueue, kWriteNow, 1);
  EXPECT_EQ(call("PauseScript()", "-1,{},PauseScript();", sent), "-1,{},PauseScript();");
  EXPECT_EQ(idsOf(sent), (Ids{kStopQueue, kExterAxis}));
  peer_.setUnansweredNext(kStartQueue, kWriteNow, 1);
  // In the same way, a lost queue start makes ContinueScript answer -1 after it has still sent the
  // exter-axis packet.
  EXPECT_EQ(call("ContinueScript()", "-1,{},ContinueScript();", sent), "-1,{},ContinueScript();");
  EXPECT_EQ(idsOf(sent), (Ids{kStartQueue, kExterAxis}));
  peer_.setUnansweredNext(kStopClear, kWriteNow, 1);
  // A lost stop-and-clear makes StopScript answer -1, and the queue start is still sent after it.
  EXPECT_EQ(call("StopScript()", "-1,{},StopScript();", sent), "-1,{},StopScript();");
  EXPECT_EQ(idsOf(sent), (Ids{kStopClear, kStartQueue}));
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
