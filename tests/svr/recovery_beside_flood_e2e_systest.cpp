// The commands that recover or stop the robot, sent on 29999 beside a client
// that floods 30003 with moves the kernel's queue has no room for, on the
// whole stack: each answers within what it takes with no other client plus a
// second, and every flooding move is answered at once (refused when there is
// no room) instead of waiting for room with the command lock held.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/process/proc_entry.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr std::int64_t kModeError = 9;
constexpr std::int64_t kModePaused = 10;
const std::string kOutOfReach = "MovJ(5000,5000,0,0)";
constexpr const char* kProject = "idleloop";
// What a sanitized stack on a loaded machine may add to any answer.
constexpr milliseconds kLoadMargin{2500};
// How long a move the queue has no room for may take to be refused: well
// below the 2 s the data server gives a queued packet before it gives up.
constexpr milliseconds kPromptRefusal{1500};

long msOf(Clock::duration d) { return static_cast<long>(std::chrono::duration_cast<milliseconds>(d).count()); }

bool refusedReply(const std::string& reply) { return reply.rfind("-1,{},", 0) == 0; }

// One client that sends moves on 30003 back to back, each the moment the
// last one was answered, and notes every answer with the time it took.
class Flooder {
 public:
  struct Answer {
    std::string line;
    std::string reply;
    Clock::duration took;
  };

  Flooder(Client& client, std::vector<std::string> lines) : client_(client), lines_(std::move(lines)) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  ~Flooder() { stop(); }
  Flooder(const Flooder&) = delete;
  Flooder& operator=(const Flooder&) = delete;

  void stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  std::vector<Answer> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  // How long the move on its way has been waiting for its answer; zero
  // between two.
  Clock::duration waiting() {
    std::lock_guard lock(mutex_);
    return sentAt_ == Clock::time_point{} ? Clock::duration{} : Clock::now() - sentAt_;
  }

  std::size_t refusals() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(answers_.begin(), answers_.end(), [](const Answer& a) { return a.reply[0] == '-'; }));
  }

  // How many moves, what came back and the longest wait, for failure messages.
  std::string summary() {
    std::lock_guard lock(mutex_);
    std::size_t refused = 0;
    Clock::duration longest{};
    for (const Answer& a : answers_) {
      if (a.reply[0] == '-') ++refused;
      longest = std::max(longest, a.took);
    }
    std::string text = std::to_string(answers_.size()) + " moves answered, " + std::to_string(refused) +
                       " refused, the longest after " + std::to_string(msOf(longest)) + " ms";
    if (!answers_.empty()) text += "; last: " + answers_.back().reply;
    return text;
  }

 private:
  void run(const std::stop_token& stop) {
    for (std::size_t i = 0; !stop.stop_requested(); ++i) {
      const std::string& line = lines_[i % lines_.size()];
      const auto sentAt = Clock::now();
      {
        std::lock_guard lock(mutex_);
        sentAt_ = sentAt;
      }
      if (client_.send(line) != line.size()) return;
      const std::string end = line + ";";
      std::string got;
      while (!stop.stop_requested() &&
             (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0)) {
        got += client_.read(1, milliseconds(100));
        if (got.empty() && client_.closedByPeer()) return;
      }
      if (stop.stop_requested()) return;
      std::lock_guard lock(mutex_);
      answers_.push_back({line, got, Clock::now() - sentAt});
      sentAt_ = {};
    }
  }

  Client& client_;
  const std::vector<std::string> lines_;
  std::mutex mutex_;
  std::vector<Answer> answers_;
  Clock::time_point sentAt_{};
  std::jthread thread_;  // last: started once the rest is built
};

// Where the robot stands while the other client floods.
enum class Setting {
  kAlarm,    // an unreachable move raised an alarm: nothing queued runs
  kPaused,   // Pause(): the queue holds what it takes
  kProgram,  // a program runs (it only sleeps), the queue runs slow moves
};

const char* nameOf(Setting setting) {
  switch (setting) {
    case Setting::kAlarm: return "alarm";
    case Setting::kPaused: return "paused";
    case Setting::kProgram: return "program";
  }
  return "?";
}

class FloodStack : public WholeStack {
 protected:
  void TearDown() override {
    flooder_.reset();
    for (const pid_t pid : zelor::common::process::FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project" / kProject);
    WholeStack::TearDown();
  }

  void startEnabled() {
    installLuaInterpreter();
    writeLuaProject(kProject, "while true do\n  Sleep(100)\nend\n");
    ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
    control_ = acceptedClient(29999, kEventDeadline);
    motion_ = acceptedClient(30003, kEventDeadline);
    ASSERT_TRUE(control_ && motion_);
    ASSERT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
  }

  void enter(Setting setting) {
    switch (setting) {
      case Setting::kAlarm:
        ASSERT_EQ(ask(*motion_, kOutOfReach), "0,{}," + kOutOfReach + ";");
        ASSERT_TRUE(waitFor([&] { return robotMode() == kModeError; }, kEventDeadline)) << "mode " << robotMode();
        break;
      case Setting::kPaused:
        ASSERT_EQ(ask(*control_, "Pause()"), "0,{},Pause();");
        ASSERT_TRUE(waitFor([&] { return robotMode() == kModePaused; }, kEventDeadline)) << "mode " << robotMode();
        break;
      case Setting::kProgram: {
        const std::string run = std::string("RunScript(") + kProject + ")";
        ASSERT_EQ(ask(*control_, run), "0,{}," + run + ";") << linesWith("RunScript");
        ASSERT_TRUE(waitFor([&] { return word(robot_map::kScriptStatus) == 1; }, kEventDeadline));
        break;
      }
    }
  }

  // The flood on 30003, once its moves find the queue without room. Beside
  // the alarm it is the unreachable move; otherwise slow moves near where
  // the arm stands, each with the most a move queues around it (its speed,
  // its CP ratio, the frames put back), which a queue that runs does not run
  // empty for minutes.
  void flood(Setting setting) {
    std::vector<std::string> lines{kOutOfReach};
    if (setting != Setting::kAlarm) {
      const Four at = feedback_->pose();
      lines.clear();
      for (const double dx : {10.0, 0.0}) {
        char line[200];
        std::snprintf(line, sizeof line, "MovJ(%.3f,%.3f,%.3f,%.3f,SpeedJ=1,CP=1)", at[0] + dx, at[1], at[2], at[3]);
        lines.emplace_back(line);
      }
    }
    flooder_ = std::make_unique<Flooder>(*motion_, lines);
    ASSERT_TRUE(waitFor([&] { return flooder_->refusals() > 0; }, 3 * kStartUpDeadline))
        << "the queue never ran out of room: " << flooder_->summary();
  }

  // Returns once the flood's next move is on its way: answered already, or
  // waiting for its answer (its command under way in brevan).
  void nextFloodMoveUnderWay() {
    const std::size_t answered = flooder_->answers().size();
    ASSERT_TRUE(waitFor([&] { return flooder_->answers().size() > answered || flooder_->waiting() >= 100ms; },
                        kEventDeadline, 1ms))
        << flooder_->summary();
  }

  std::unique_ptr<Client> control_;
  std::unique_ptr<Client> motion_;
  std::unique_ptr<Flooder> flooder_;
};

struct CommandCase {
  const char* name;
  Setting setting;
  const char* command;
  const char* reply;  // the whole reply expected, or empty when it depends on the moves queued
  // What the command takes with no other client connected, on an idle
  // machine; it may take a second more beside the flood.
  milliseconds alone;
};

std::ostream& operator<<(std::ostream& out, const CommandCase& c) { return out << c.name; }

class RecoveryBesideFlood : public FloodStack, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RecoveryBesideFlood, AnswersWithinItsOwnTimePlusASecond) {
  const CommandCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  ASSERT_NO_FATAL_FAILURE(enter(c.setting));
  ASSERT_NO_FATAL_FAILURE(flood(c.setting));
  ASSERT_NO_FATAL_FAILURE(nextFloodMoveUnderWay());

  const auto sentAt = Clock::now();
  const std::string reply = ask(*control_, c.command, std::chrono::seconds(120));
  const auto took = Clock::now() - sentAt;
  const milliseconds bound = c.alone + milliseconds(1000);
  // For the record of a run: how long the command took beside the flood.
  std::printf("%s answered after %ld ms beside %s\n", c.command, msOf(took), flooder_->summary().c_str());
  EXPECT_LE(took, bound + kLoadMargin) << c.command << " answered after " << msOf(took) << " ms (bound "
                                       << bound.count() << " ms, plus " << kLoadMargin.count()
                                       << " ms for a loaded machine) in the " << nameOf(c.setting)
                                       << " setting, beside " << flooder_->summary() << "; reply " << reply;
  if (*c.reply != '\0') {
    EXPECT_EQ(reply, std::string(c.reply) + c.command + ";");
  } else {
    EXPECT_NE(reply.find(std::string(",{},") + c.command + ";"), std::string::npos) << reply;
  }
}

// StopScript and PauseScript need a program; DisableRobot and StopScript
// refuse at once in an alarm, so they are asked where the queue is full
// without one.
const CommandCase kCommandCases[] = {
    {"ClearErrorInAlarm", Setting::kAlarm, "ClearError()", "", milliseconds(1000)},
    {"ClearErrorPaused", Setting::kPaused, "ClearError()", "0,{},", milliseconds(1000)},
    {"EmergencyStopInAlarm", Setting::kAlarm, "EmergencyStop()", "0,{},", milliseconds(0)},
    {"EmergencyStopPaused", Setting::kPaused, "EmergencyStop()", "0,{},", milliseconds(0)},
    {"DisableRobotPaused", Setting::kPaused, "DisableRobot()", "0,{},", milliseconds(1500)},
    {"StopScriptInProgram", Setting::kProgram, "StopScript()", "0,{},", milliseconds(1000)},
    {"PauseScriptInProgram", Setting::kProgram, "PauseScript()", "0,{},", milliseconds(0)},
};

INSTANTIATE_TEST_SUITE_P(Commands, RecoveryBesideFlood, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

struct FullQueueCase {
  const char* name;
  Setting setting;
  // Moves the queue takes before it is full, at least: the kernel's ring
  // holds 128 entries and each flooding move queues entriesPerMove.
  std::size_t takenAtLeast;
};

std::ostream& operator<<(std::ostream& out, const FullQueueCase& c) { return out << c.name; }

class FullQueue : public FloodStack, public ::testing::WithParamInterface<FullQueueCase> {};

TEST_P(FullQueue, AMoveWithoutRoomIsRefusedAtOnceAndOneWithRoomIsTaken) {
  const FullQueueCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startEnabled());
  ASSERT_NO_FATAL_FAILURE(enter(c.setting));
  ASSERT_NO_FATAL_FAILURE(flood(c.setting));
  // A few more refusals after the first.
  ASSERT_TRUE(waitFor([&] { return flooder_->refusals() >= 4; }, std::chrono::seconds(120))) << flooder_->summary();
  flooder_->stop();

  const std::vector<Flooder::Answer> answers = flooder_->answers();
  std::size_t taken = 0;
  bool refusedYet = false;
  for (const Flooder::Answer& a : answers) {
    if (!refusedYet && !refusedReply(a.reply)) ++taken;
    if (refusedReply(a.reply)) {
      refusedYet = true;
      EXPECT_EQ(a.reply, "-1,{}," + a.line + ";");
      EXPECT_LE(a.took, kPromptRefusal + kLoadMargin)
          << "a move the queue had no room for was refused after " << msOf(a.took) << " ms; " << flooder_->summary();
    }
  }
  // Room the kernel has is used: nothing is refused while the ring has room.
  EXPECT_GE(taken, c.takenAtLeast) << flooder_->summary() << "; brevan: " << linesWith("queue has room");
}

const FullQueueCase kFullQueueCases[] = {
    // Three entries a move: the move and the restore of the two frames.
    {"UnreachableMovesInAlarm", Setting::kAlarm, 128 / 3},
    // Seven entries a move: the speed, the CP ratio, the move, the two put
    // back and the two frames.
    {"SlowMovesInAPausedQueue", Setting::kPaused, 128 / 7},
};

INSTANTIATE_TEST_SUITE_P(Settings, FullQueue, ::testing::ValuesIn(kFullQueueCases),
                         [](const ::testing::TestParamInfo<FullQueueCase>& info) { return info.param.name; });

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
