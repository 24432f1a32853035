// An EnableRobot() in progress on the whole stack meets an emergency stop or
// a disable from another client, sent after each delay of a table: the stop
// wins whatever the moment. The enable answers -1 within about a second of
// the interruption, the robot stays disabled, and a move sent then is refused
// and never runs.
#include <sys/shm.h>

#include <atomic>
#include <future>
#include <thread>

#include "sim/plc_host/host_records.h"
#include "tests/svr/support/host_observers.h"
#include "tests/clients/http_client.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr key_t kHostKey = 0x5A30;
constexpr std::int64_t kModeDisabled = 4;
constexpr std::int64_t kModeError = 9;
// The enable's steps before the data server switches the drives on, the
// switch, its settling and the first poll that sees it: 0 to 600 ms after
// the command the enable is in progress.
const std::vector<std::chrono::milliseconds> kDelays = {0ms, 50ms, 100ms, 200ms, 400ms, 600ms};
// From the enable's request on: before the data server takes it, while it
// switches the drives on and lets them settle, and while the enable polls.
const std::vector<std::chrono::milliseconds> kInterruptDelays = {0ms, 100ms, 300ms, 600ms, 900ms};
// An interrupted enable answers within 1 s of the interruption; the bound
// leaves room for a loaded machine (an exchange with the data server that
// the enable is in may take seconds there) and still tells it from the 15 s
// of polls it waited before.
constexpr auto kAnswerBound = 8s;
// How long the robot is watched for an enable that comes late.
constexpr auto kWatch = 1500ms;
const std::string kMove = "JointMovJ(40,-90,-50,0)";

enum class Stop { Panel, TextCommand, HostStopInput, Disable };

const char* stopName(Stop stop) {
  switch (stop) {
    case Stop::Panel:
      return "POST /panel/emergencyStop";
    case Stop::TextCommand:
      return "EmergencyStop() on 30003";
    case Stop::HostStopInput:
      return "the host's stop input";
    case Stop::Disable:
      return "DisableRobot() on 30003";
  }
  return "?";
}

class EnableRace : public WholeStack {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
    control_ = acceptedClient(29999, kEventDeadline);
    other_ = acceptedClient(30003, kEventDeadline);
    ASSERT_TRUE(control_ && other_) << "no client accepted on 29999 or 30003";
  }

  void TearDown() override {
    control_.reset();
    other_.reset();
    WholeStack::TearDown();
  }

  // Disabled, out of error, no stop pressed: where every round begins.
  void disabledAndClear() {
    ASSERT_EQ(ask(*control_, "ClearError()"), "0,{},ClearError();");
    ASSERT_EQ(ask(*control_, "DisableRobot()"), "0,{},DisableRobot();");
    ASSERT_TRUE(waitFor([&] { return robotMode() == kModeDisabled; }, kEventDeadline)) << "mode " << robotMode();
  }

  // When a stop was sent, and when it took effect: its sending, or for the
  // pendant's key the route's answer (the route waits for the data port's
  // event loop, which may be in the enable's own step).
  struct Pressed {
    Clock::time_point sent;
    Clock::time_point taken;
  };

  // Presses the stop (or sends the disable).
  Pressed press(Stop stop) {
    const auto sent = Clock::now();
    auto taken = sent;
    switch (stop) {
      case Stop::Panel:
        EXPECT_EQ(httpRequest(kDataPort, "POST", "/panel/emergencyStop", R"({"value":true})", kEventMs).status, 200);
        taken = Clock::now();
        break;
      case Stop::TextCommand:
        EXPECT_EQ(ask(*other_, "EmergencyStop()"), "0,{},EmergencyStop();");
        break;
      case Stop::HostStopInput:
        EXPECT_TRUE(setHostStopInput(kHostKey, kStopInputAsserted));
        break;
      case Stop::Disable:
        EXPECT_EQ(ask(*other_, "DisableRobot()"), "0,{},DisableRobot();");
        break;
    }
    return {sent, taken};
  }

  // Releases the stop as a user would: the pendant's key, the host's input,
  // the alarm of the text command's stop.
  void release(Stop stop) {
    switch (stop) {
      case Stop::Panel:
        EXPECT_EQ(httpRequest(kDataPort, "POST", "/panel/emergencyStop", R"({"value":false})", kEventMs).status, 200);
        EXPECT_EQ(word(robot_map::kUnderEmergency), 0);
        break;
      case Stop::HostStopInput:
        EXPECT_TRUE(setHostStopInput(kHostKey, kStopInputReleased));
        EXPECT_TRUE(waitFor([&] { return word(robot_map::kUnderEmergency) == 0; }, kEventDeadline));
        break;
      case Stop::TextCommand:
      case Stop::Disable:
        break;
    }
  }

  // The robot off once the stop has acted (a stop that comes after the
  // drives are on switches them off on the data server's next duty), and
  // staying off: the disabled word and the mode of a robot whose drives are
  // off, a move refused, the arm still.
  void expectStaysDisabled(const std::string& round) {
    std::int64_t modeSeen = 0;
    const auto off = [&] {
      modeSeen = robotMode();
      return word(robot_map::kIsDisabled) == 1 && (modeSeen == kModeDisabled || modeSeen == kModeError);
    };
    EXPECT_TRUE(waitFor(off, kEventDeadline)) << round << ": the robot stays enabled after the stop (mode " << modeSeen
                                              << ", disabled word " << word(robot_map::kIsDisabled) << ")";
    const bool enabledAgain = !staysFalse([&] { return !off(); }, kWatch);
    EXPECT_FALSE(enabledAgain) << round << ": the robot was enabled again after the stop (mode " << modeSeen
                               << ", disabled word " << word(robot_map::kIsDisabled) << ")";
    // Refused, in alarm too: an EmergencyStop() not yet cleared (its alarm
    // 85) is a pressed stop, and no move is taken while one is pressed.
    const Four joints = feedback_->joints();
    const bool inAlarm = word(robot_map::kIsErr) != 0;
    const std::string moved = ask(*other_, kMove);
    EXPECT_EQ(moved, "-1,{}," + kMove + ";") << round << (inAlarm ? " (in alarm)" : "");
    Four now = joints;
    const bool still = staysFalse(
        [&] {
          now = feedback_->joints();
          return !near(now, joints, 0.001);
        },
        kWatch);
    EXPECT_TRUE(still) << round << ": the arm moved from " << text(joints) << " to " << text(now);
  }

  // Channel 15's lines from `from` on about the enable and the stops, for
  // failure messages.
  std::string roundLines(std::size_t from) {
    const std::vector<std::string> lines = channel15_.lines();
    std::string found;
    for (std::size_t i = from; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.find("nable") != std::string::npos || line.find("top") != std::string::npos) found += line + "\n";
    }
    return found;
  }

  // EnableRobot()'s own line just before it asks the data server (the
  // disable logs " ... wait enable status: ").
  int enableAskedLines() {
    int n = 0;
    for (const std::string& line : channel15_.lines()) {
      if (line.find("enable status:") != std::string::npos && line.find("wait enable status") == std::string::npos) ++n;
    }
    return n;
  }

  // Sends EnableRobot() on 29999 and, each delay of the table later, the
  // stop or the disable. The delay counts from the command's send, or, with
  // fromRequest, from its line just before it asks the data server (a
  // disable sent before the enable began is no interruption: the enable
  // comes after it).
  void sweep(Stop stop, const std::vector<std::chrono::milliseconds>& delays, bool fromRequest) {
    for (const auto delay : delays) {
      const std::string round = std::string(stopName(stop)) + " " + std::to_string(delay.count()) + " ms after " +
                                (fromRequest ? "the enable's request" : "EnableRobot()");
      SCOPED_TRACE(round);
      ASSERT_NO_FATAL_FAILURE(disabledAndClear());
      const int asked = enableAskedLines();
      const std::size_t firstLine = channel15_.lines().size();
      std::promise<Clock::time_point> answer;
      std::future<Clock::time_point> answeredAt = answer.get_future();
      std::string reply;
      std::thread enable([&] {
        reply = ask(*control_, "EnableRobot()");
        answer.set_value(Clock::now());
      });
      if (fromRequest) {
        EXPECT_TRUE(waitFor([&] { return enableAskedLines() > asked; }, kEventDeadline, 1ms))
            << round << ": EnableRobot() never came to its request";
      }
      std::this_thread::sleep_for(delay);
      const Pressed pressed = press(stop);
      // ask() gives up after 30 s by itself.
      enable.join();
      const bool done = reply.find("EnableRobot();") != std::string::npos;
      ASSERT_TRUE(done) << round << ": EnableRobot() never answered";
      const Clock::time_point answered = answeredAt.get();
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(answered - pressed.taken);
      std::printf("%s: EnableRobot() answered %s %lld ms after the stop\n", round.c_str(), reply.c_str(),
                  static_cast<long long>(took.count()));
      if (answered < pressed.sent) {
        // Done before the stop was sent: no race this round, but the stop
        // still leaves the robot off. Nothing else may end it.
        std::printf("%s: the enable ended before the stop was sent\n", round.c_str());
        EXPECT_EQ(reply, "0,{},EnableRobot();") << round << ": the enable failed before the stop\n"
                                                << roundLines(firstLine);
      } else {
        EXPECT_EQ(reply, "-1,{},EnableRobot();") << round << "\n" << roundLines(firstLine);
        EXPECT_LT(took, kAnswerBound) << round << ": EnableRobot() answered " << reply << " " << took.count()
                                      << " ms after the stop";
      }
      expectStaysDisabled(round);
      release(stop);
    }
  }

  std::unique_ptr<Client> control_;
  std::unique_ptr<Client> other_;
};

TEST_F(EnableRace, ThePanelStopDuringAnEnableLeavesTheRobotDisabled) { sweep(Stop::Panel, kDelays, false); }

TEST_F(EnableRace, TheTextEmergencyStopDuringAnEnableLeavesTheRobotDisabled) {
  sweep(Stop::TextCommand, kDelays, false);
}

TEST_F(EnableRace, TheHostStopInputDuringAnEnableLeavesTheRobotDisabled) {
  sweep(Stop::HostStopInput, kDelays, false);
}

TEST_F(EnableRace, AnEnableEndedByAStopAnswersAtOnce) { sweep(Stop::TextCommand, kInterruptDelays, true); }

TEST_F(EnableRace, AnEnableEndedByADisableAnswersAtOnce) { sweep(Stop::Disable, kInterruptDelays, true); }

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
