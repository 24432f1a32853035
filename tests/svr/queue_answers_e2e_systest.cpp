// Moves answered 0 run, and moves that will not run are answered with an
// error, on the whole stack: after sequences of enable, clear, disable, End()
// and the pendant's script routes, the next move with Sync() reaches its
// target, or the move is refused and Sync() still answers; the robot mode
// shows a queue that stands; the pendant's script routes obey the project's
// remote-control mode "tcp" from the start; a pose list ends at an alarm.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/process/proc_entry.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr std::int64_t kModeEnabled = 5;
constexpr std::int64_t kModeError = 9;
constexpr std::int64_t kModePaused = 10;
const std::string kOutOfReach = "MovJ(5000,5000,0,0)";
constexpr const char* kTrue = R"({"status":true})";
// Long, slow moves for ever: the arm is busy for seconds at any time.
constexpr const char* kLoopMoves =
    "Speed(20)\n"
    "while true do\n"
    "  MoveJ({joint = {-60, 40, -50, -90}})\n"
    "  MoveJ({joint = {60, 120, -50, 90}})\n"
    "end\n";

// The pendant's view of the script: "prjState" of the status exchange.
std::string prjState() {
  const HttpReply r = httpRequest(kDataPort, "GET", "/protocol/exchange");
  Json::Value v;
  Json::Reader().parse(r.body, v);
  return v["prjState"].asString();
}

bool refused(const std::string& reply, const std::string& line) {
  return !reply.empty() && reply[0] == '-' && reply.find("," + line + ";") != std::string::npos;
}

class QueueAnswersStack : public EnabledStack {
 protected:
  void TearDown() override {
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project");
    WholeStack::TearDown();
  }

  // A target near where the arm stands, a different one each time.
  Four nearTarget() {
    static const Four offsets[] = {{15, -10, 0, 10}, {-15, 10, 0, -10}};
    const Four at = feedback_->pose();
    const Four& o = offsets[probes_++ % 2];
    Four target{};
    // Adding 0.0 turns -0 into 0: the argument check takes "-0.0000" for no
    // number.
    for (std::size_t i = 0; i < target.size(); ++i) target[i] = std::round((at[i] + o[i]) * 100.0) / 100.0 + 0.0;
    return target;
  }

  // A move and Sync() on 30003: either the move is answered 0, Sync()
  // answers 0 and the arm is at the target, or the move is refused and
  // Sync() answers all the same. True when it ran.
  bool probeMove(const std::string& what) {
    const Four start = feedback_->pose();
    const Four target = nearTarget();
    const std::string line = movJ(target);
    const std::string reply = ask(*motion_, line);
    const std::string sync = ask(*motion_, "Sync()", 40s);
    if (reply == "0,{}," + line + ";") {
      EXPECT_EQ(sync, "0,{},Sync();") << what << ": Sync after a move answered 0";
      EXPECT_TRUE(arrivedAt(target, 5s)) << what << ": a move answered 0 did not run: start " << text(start)
                                         << " target " << text(target) << " pose " << text(feedback_->pose())
                                         << " mode " << robotMode();
      return true;
    }
    EXPECT_TRUE(refused(reply, line)) << what << ": " << reply;
    EXPECT_FALSE(sync.empty()) << what << ": Sync() did not answer after a refused move";
    EXPECT_TRUE(near(feedback_->pose(), start, 0.01)) << what << ": a refused move moved the arm";
    return false;
  }

  // Enabled, the queue running, for the next case.
  void restore() {
    if (robotMode() == kModeError) ask(*control_, "ClearError()");
    ASSERT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
    ASSERT_TRUE(atRest(15s));
    ASSERT_EQ(ask(*control_, "RobotMode()"), "0,{5},RobotMode();");
  }

  int probes_ = 0;
};

TEST_F(QueueAnswersStack, EveryMoveAnsweredZeroRunsAfterEachSequence) {
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  // An alarm with a move waiting behind it, which the clear lets run.
  const auto alarmWithAMoveWaiting = [&] {
    ASSERT_EQ(ask(*motion_, kOutOfReach), "0,{}," + kOutOfReach + ";");
    ASSERT_TRUE(waitFor([&] { return robotMode() == kModeError; }, kEventDeadline)) << robotMode();
    const std::string waiting = movJ({250, 50, 0, 0});
    ASSERT_EQ(ask(*motion_, waiting), "0,{}," + waiting + ";");
    ASSERT_EQ(ask(*control_, "ClearError()"), "0,{},ClearError();");
  };
  struct Case {
    const char* what;
    std::function<void()> steps;
    bool moveRuns;           // the probe's move runs, or else it is refused
    std::int64_t modeAfter;  // the robot mode the steps leave, 0: not checked
  };
  const Case cases[] = {
      {"ClearError and EnableRobot at once",
       [&] {
         alarmWithAMoveWaiting();
         EXPECT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
       },
       true, kModeEnabled},
      {"ClearError, 3 s, EnableRobot",
       [&] {
         alarmWithAMoveWaiting();
         std::this_thread::sleep_for(3s);
         EXPECT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
       },
       true, kModeEnabled},
      {"End()", [&] { EXPECT_EQ(ask(*control_, "End()"), "0,{},End();"); }, false, kModePaused},
      {"the pendant's stop",
       [&] { EXPECT_EQ(httpRequest(kDataPort, "POST", "/debugger/stop", "{}").status, 200); }, false, kModePaused},
      {"the pendant's suspend, which does nothing under tcp",
       [&] { httpRequest(kDataPort, "POST", "/debugger/suspend", "{}"); }, true, kModeEnabled},
      {"DisableRobot, a move, EnableRobot",
       [&] {
         EXPECT_EQ(ask(*control_, "DisableRobot()"), "0,{},DisableRobot();");
         const std::string line = movJ(nearTarget());
         EXPECT_TRUE(refused(ask(*motion_, line), line)) << "a move while disabled";
         EXPECT_FALSE(ask(*motion_, "Sync()", 40s).empty()) << "Sync() with the robot disabled";
         EXPECT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
       },
       true, kModeEnabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.steps();
    if (c.modeAfter != 0) {
      EXPECT_TRUE(waitFor([&] { return robotMode() == c.modeAfter; }, 5s)) << "mode " << robotMode();
    }
    EXPECT_EQ(probeMove(c.what), c.moveRuns) << linesWith("not queued") << linesWith("sync ends") << "mode "
                                              << robotMode();
    ASSERT_NO_FATAL_FAILURE(restore());
  }
}

TEST_F(QueueAnswersStack, APausedQueueTakesMovesAndContinueRunsThem) {
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  ASSERT_EQ(ask(*control_, "Pause()"), "0,{},Pause();");
  EXPECT_TRUE(waitFor([&] { return robotMode() == kModePaused; }, 5s)) << "mode " << robotMode();
  const Four target = nearTarget();
  const std::string line = movJ(target);
  ASSERT_EQ(ask(*motion_, line), "0,{}," + line + ";");
  ASSERT_EQ(ask(*control_, "Continue()"), "0,{},Continue();");
  EXPECT_EQ(ask(*motion_, "Sync()", 40s), "0,{},Sync();");
  EXPECT_TRUE(arrivedAt(target, 5s)) << text(feedback_->pose());
}

// Pause() and Continue() outside a program: the queue runs again and the
// mode says what the arm does (7 while it moves, 5 at rest), although the
// script word stays paused ("suspended") until End() or StopScript(); the
// enable that follows finds its mode.
TEST_F(QueueAnswersStack, ContinueAfterPauseShowsWhatTheArmDoes) {
  constexpr std::int64_t kModeRunning = 7;
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  ASSERT_EQ(ask(*control_, "Pause()"), "0,{},Pause();");
  EXPECT_EQ(ask(*control_, "RobotMode()"), "0,{10},RobotMode();") << "right after the pause";
  ASSERT_EQ(ask(*control_, "Continue()"), "0,{},Continue();");
  EXPECT_TRUE(waitFor([&] { return robotMode() == kModeEnabled; }, 5s)) << "mode " << robotMode();
  EXPECT_EQ(prjState(), "suspended");

  ASSERT_EQ(ask(*control_, "SpeedFactor(20)"), "0,{},SpeedFactor(20);");
  const std::string far = "MovJ(200,-150,-40,0)";
  ASSERT_EQ(ask(*motion_, far), "0,{}," + far + ";");
  const Four start = feedback_->joints();
  std::vector<std::int64_t> whileMoving;
  ASSERT_TRUE(waitFor(
      [&] {
        if (!near(feedback_->joints(), start, 1.0)) whileMoving.push_back(robotMode());
        return whileMoving.size() >= 20;
      },
      10s, 20ms))
      << "the move did not start";
  EXPECT_EQ(std::count(whileMoving.begin(), whileMoving.end(), kModeRunning),
            static_cast<std::ptrdiff_t>(whileMoving.size()))
      << "modes while the arm moved: " << ::testing::PrintToString(whileMoving);
  EXPECT_EQ(ask(*motion_, "Sync()", 40s), "0,{},Sync();");
  EXPECT_TRUE(waitFor([&] { return robotMode() == kModeEnabled; }, 5s)) << "mode at rest " << robotMode();
  EXPECT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();") << linesWith("after the enable");

  // The way back to a stopped script word.
  EXPECT_EQ(ask(*control_, "StopScript()", 20s), "0,{},StopScript();");
  EXPECT_TRUE(waitFor([&] { return prjState() == "stopped"; }, 5s)) << prjState();
  EXPECT_EQ(ask(*control_, "RobotMode()"), "0,{5},RobotMode();");
}

// A pause that stops a move under way ends that move in the kernel; the move
// goes on to its end at Continue(). Sync() waits through the pause (past
// the time it gives the queue index to move on) and answers 0 once the arm
// has arrived.
TEST_F(QueueAnswersStack, APauseDuringAMoveKeepsSyncWaitingUntilContinueEndsIt) {
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  ASSERT_EQ(ask(*control_, "SpeedFactor(20)"), "0,{},SpeedFactor(20);");
  const Four start = feedback_->pose();
  const std::string far = "JointMovJ(60,120,-50,90)";
  ASSERT_EQ(ask(*motion_, far), "0,{}," + far + ";");
  motion_->send("Sync()");
  ASSERT_TRUE(waitFor([&] { return !near(feedback_->pose(), start, 1.0); }, 10s)) << "the move did not start";
  ASSERT_EQ(ask(*control_, "Pause()"), "0,{},Pause();");
  ASSERT_TRUE(atRest(10s));
  std::string sync;
  const auto readSync = [&] {
    sync += motion_->read(64, 100ms);
    return sync.find("Sync();") != std::string::npos;
  };
  EXPECT_FALSE(waitFor(readSync, 4s)) << "Sync() answered during the pause: " << sync;
  ASSERT_EQ(ask(*control_, "Continue()"), "0,{},Continue();");
  ASSERT_TRUE(waitFor(readSync, 40s)) << "Sync() did not answer after Continue(): " << sync;
  EXPECT_EQ(sync, "0,{},Sync();");
  // The feedback is a record or two behind the kernel.
  EXPECT_TRUE(waitFor([&] { return near(feedback_->joints(), Four{60, 120, -50, 90}, 0.01); }, 2s))
      << "the interrupted move did not reach its end: " << text(feedback_->joints());
}

TEST_F(QueueAnswersStack, SyncEndsWhenTheRobotIsDisabledOrItsClientResets) {
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  // A long move at a low speed: Sync waits for it.
  ASSERT_EQ(ask(*control_, "SpeedFactor(5)"), "0,{},SpeedFactor(5);");
  const std::string far = "JointMovJ(60,120,-50,90)";
  ASSERT_EQ(ask(*motion_, far), "0,{}," + far + ";");
  motion_->send("Sync()");
  ASSERT_EQ(ask(*control_, "DisableRobot()"), "0,{},DisableRobot();")
      << "mode " << robotMode() << "\n" << linesWith("DisableRobot") << linesWith("isRequestDisable") << errorIds();
  std::string sync;
  ASSERT_TRUE(waitFor(
      [&] {
        sync += motion_->read(64, 100ms);
        return sync.find("Sync();") != std::string::npos;
      },
      10s))
      << "Sync() did not end with the robot disabled";
  EXPECT_EQ(sync, "-1,{},Sync();");

  // A client that resets its connection while its Sync waits frees the
  // port. (The disable stopped the move with an alarm.)
  if (robotMode() == kModeError) {
    ASSERT_EQ(ask(*control_, "ClearError()"), "0,{},ClearError();");
  }
  ASSERT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
  ASSERT_EQ(ask(*motion_, far), "0,{}," + far + ";");
  motion_->send("Sync()");
  motion_->reset();
  motion_.reset();
  std::string reply;
  ASSERT_TRUE(waitFor(
      [&] {
        reply = command(30003, "RobotMode()", "0,{7},RobotMode();", 1s);
        return reply.find("RobotMode();") != std::string::npos;
      },
      10s))
      << "30003 still held by the Sync of a client that has gone: " << reply;
}

// Moves and Sync() on 30003 while another client waits with Sync() on 29999
// again and again: every Sync() answers 0. Neither a move queued by the first
// client between the second's look at the empty queue and its look at the
// queue index, nor the cycle between a motion's end and the kernel's queue
// index moving on, is a sign of a cleared queue.
TEST_F(QueueAnswersStack, SyncOfOneClientIsNotEndedByMovesAnotherQueues) {
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  std::atomic<bool> moving{true};
  std::vector<std::string> pollerReplies;
  std::thread poller([&] {
    while (moving) pollerReplies.push_back(ask(*control_, "Sync()", 40s));
  });
  constexpr int kRounds = 12;
  const std::string targets[] = {"JointMovJ(20.000,-70.000,-50.000,30.000)",
                                 "JointMovJ(-20.000,-100.000,-40.000,-30.000)"};
  std::vector<std::string> moverReplies;
  for (int i = 0; i < kRounds; ++i) {
    const std::string& line = targets[i % 2];
    const std::string reply = ask(*motion_, line);
    if (reply != "0,{}," + line + ";") {
      moverReplies.push_back(line + " -> " + reply);
      break;
    }
    moverReplies.push_back(ask(*motion_, "Sync()", 40s));
  }
  moving = false;
  poller.join();
  EXPECT_EQ(std::count(moverReplies.begin(), moverReplies.end(), "0,{},Sync();"), kRounds)
      << ::testing::PrintToString(moverReplies);
  ASSERT_FALSE(pollerReplies.empty());
  EXPECT_EQ(std::count(pollerReplies.begin(), pollerReplies.end(), "0,{},Sync();"),
            static_cast<std::ptrdiff_t>(pollerReplies.size()))
      << ::testing::PrintToString(pollerReplies);
}

// A Sync waiting on a paused queue holds its port's thread: the controller's
// stop ends it, so brevan ends on SIGTERM.
TEST_F(QueueAnswersStack, AWaitingSyncEndsWithTheController) {
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  ASSERT_EQ(ask(*control_, "Pause()"), "0,{},Pause();");
  const std::string line = movJ(nearTarget());
  ASSERT_EQ(ask(*motion_, line), "0,{}," + line + ";");
  motion_->send("Sync()");
  EXPECT_EQ(motion_->read(64, 500ms), "") << "Sync() answered on a paused queue";
  const int status = brevan_->process().stop(SIGTERM, 10s);
  brevan_.reset();
  EXPECT_TRUE(WIFEXITED(status)) << "brevan did not end on SIGTERM: " << status;
}

TEST_F(QueueAnswersStack, ThePendantsScriptRoutesDoNothingUnderTcpFromTheStart) {
  installLuaInterpreter();
  writeLuaProject("hello", "while true do Sleep(50) end\n");
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  for (const char* route : {"/debugger/start", "/debugger/suspend", "/debugger/run"}) {
    SCOPED_TRACE(route);
    const HttpReply r = httpRequest(kDataPort, "POST", route, R"({"project":"hello"})");
    EXPECT_NE(r.body, kTrue);
    EXPECT_EQ(debuggerState(), "stop");
    EXPECT_TRUE(FindByName("lua").empty()) << "an interpreter started";
  }
}

TEST_F(QueueAnswersStack, AFreshStacksFirstDisableAndEnableSucceed) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  const std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(control);
  EXPECT_EQ(ask(*control, "DisableRobot()"), "0,{},DisableRobot();");
  EXPECT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  EXPECT_EQ(ask(*control, "RobotMode()"), "0,{5},RobotMode();");
}

TEST_F(QueueAnswersStack, APoseListEndsAtAnAlarmAndNothingOfItRunsAfterTheClear) {
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  const Four at = feedback_->pose();
  const std::vector<std::string> pose = valuesOf(ask(*control_, "GetPose()"));
  ASSERT_EQ(pose.size(), 7u);
  // The first pose asks for the other hand on a linear move: an alarm.
  const std::string ownHand = pose[6] == "Left" ? "left" : "right";
  const std::string otherHand = pose[6] == "Left" ? "right" : "left";
  const std::string body = "[{\"coordinate\":[" + std::to_string(at[0]) + "," + std::to_string(at[1] + 20) + "," +
                           std::to_string(at[2]) + "," + std::to_string(at[3]) +
                           "],\"armOrientation\":\"" + otherHand + "\"},{\"coordinate\":[" +
                           std::to_string(at[0] + 30) + "," + std::to_string(at[1] - 30) + "," + std::to_string(at[2]) +
                           "," + std::to_string(at[3]) + "],\"armOrientation\":\"" + ownHand + "\"}]";
  ASSERT_EQ(httpRequest(kDataPort, "POST", "/interface/trace", body).body, R"({"status":"true"})");
  ASSERT_TRUE(waitFor([&] { return robotMode() == kModeError; }, kEventDeadline)) << "mode " << robotMode();
  // The list has either ended or sent its second pose.
  const auto posesSent = [&] {
    const std::string lines = linesWith("ptp cmd is sent");
    int sent = 0;
    for (std::size_t at = lines.find("ptp cmd is sent"); at != std::string::npos; at = lines.find("ptp cmd is sent", at + 1)) {
      ++sent;
    }
    return sent;
  };
  ASSERT_TRUE(waitFor([&] { return posesSent() >= 2 || !linesWith("pose list ends").empty(); }, kEventDeadline));
  EXPECT_EQ(posesSent(), 1) << "a pose sent after the alarm";
  ASSERT_EQ(ask(*control_, "ClearError()"), "0,{},ClearError();");
  // Long enough for the second pose to have started, had it been queued.
  const std::optional<Clock::time_point> moved = lastJointMove(3s, 15s);
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(near(feedback_->pose(), at, 0.01)) << "the arm moved after the clear: " << text(feedback_->pose());
}

TEST_F(QueueAnswersStack, APauseRightAfterTheStartShowsThePausedMode) {
  installLuaInterpreter();
  writeLuaProject("loopmoves", kLoopMoves);
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  ASSERT_EQ(ask(*control_, "RunScript(loopmoves)"), "0,{},RunScript(loopmoves);");
  ASSERT_EQ(ask(*control_, "PauseScript()"), "0,{},PauseScript();");
  // Once the arm stands, the mode says paused, and keeps saying it.
  ASSERT_TRUE(atRest(15s));
  const auto until = Clock::now() + 3s;
  while (Clock::now() < until) {
    ASSERT_EQ(robotMode(), kModePaused);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(ask(*control_, "RobotMode()"), "0,{10},RobotMode();");
  EXPECT_EQ(ask(*control_, "StopScript()", 20s), "0,{},StopScript();");
}

// A long sequence of starts and stops on either road, after which a
// program's move still runs.
TEST_F(QueueAnswersStack, AProgramsMoveRunsAfterStartsAndStopsOnEveryRoad) {
  installLuaInterpreter();
  writeLuaProject("hello", "Sleep(200)\n");
  writeLuaProject("loopmoves", kLoopMoves);
  writeLuaProject("goes", "Go({coordinate = {260, 30, 0, 0}})\nSync()\n");
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  control_ = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(control_);
  httpRequest(kDataPort, "POST", "/debugger/start", R"({"project":"hello"})");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ask(*control_, "DisableRobot()"), "0,{},DisableRobot();");
    EXPECT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
  }
  ASSERT_EQ(ask(*control_, "RunScript(loopmoves)"), "0,{},RunScript(loopmoves);");
  const Four before = feedback_->joints();
  ASSERT_TRUE(waitFor([&] { return !near(feedback_->joints(), before, 1.0); }, kEventDeadline))
      << "the program does not move the arm";
  EXPECT_EQ(ask(*control_, "StopScript()", 20s), "0,{},StopScript();");
  httpRequest(kDataPort, "POST", "/debugger/start", R"({"project":"missing"})");
  if (robotMode() == kModeError) {
    EXPECT_EQ(ask(*control_, "ClearError()"), "0,{},ClearError();");
  }
  EXPECT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");

  ASSERT_EQ(ask(*control_, "RunScript(goes)"), "0,{},RunScript(goes);");
  EXPECT_TRUE(arrivedAt({260, 30, 0, 0}, 30s)) << "the program's move did not run: pose " << text(feedback_->pose())
                                               << " mode " << robotMode();
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
