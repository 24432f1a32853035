// The robot mode a program's pause and stop leave, on the whole stack:
// PauseScript() reads paused at once, while the arm still slows down, and a
// StopScript() in a storm of pauses and continues on the other port leaves
// the enabled mode, moves taken again.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/process/proc_entry.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr std::int64_t kModeEnabled = 5;
constexpr std::int64_t kModePaused = 10;
// Long, slow moves for ever: the arm is busy for seconds at any time.
constexpr const char* kLoopMoves =
    "Speed(20)\n"
    "while true do\n"
    "  MoveJ({joint = {-60, 40, -50, -90}})\n"
    "  MoveJ({joint = {60, 120, -50, 90}})\n"
    "end\n";

class ScriptStopModeStack : public EnabledStack {
 protected:
  void TearDown() override {
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project");
    WholeStack::TearDown();
  }

  void startRunning() {
    installLuaInterpreter();
    writeLuaProject("loopmoves", kLoopMoves);
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    ASSERT_NO_FATAL_FAILURE(runProgram());
  }

  void runProgram() {
    ASSERT_EQ(ask(*control_, "RunScript(loopmoves)"), "0,{},RunScript(loopmoves);");
    const Four before = feedback_->joints();
    ASSERT_TRUE(waitFor([&] { return !near(feedback_->joints(), before, 1.0); }, 30s))
        << "the program does not move the arm";
  }

  // The record's time stamp (ms of the real-time clock, as the status writer
  // stamps it); 0 for a short record.
  static std::uint64_t stampMs(const std::vector<char>& record) {
    std::uint64_t stamp = 0;
    if (record.size() >= kStampAt + sizeof stamp) std::memcpy(&stamp, record.data() + kStampAt, sizeof stamp);
    return stamp;
  }
  static std::uint64_t realTimeMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  }
  static constexpr std::size_t kModeAt = 24;
  static constexpr std::size_t kStampAt = 32;

};

TEST_F(ScriptStopModeStack, PauseScriptReadsPausedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(startRunning());
  ASSERT_EQ(ask(*control_, "PauseScript()"), "0,{},PauseScript();");
  const std::uint64_t answeredMs = realTimeMs();
  EXPECT_EQ(ask(*motion_, "RobotMode()"), "0,{10},RobotMode();") << "right after the pause";
  // Every record written after the pause's answer, while the arm slows down;
  // on a busy machine the reader may still hold one written before it.
  int other = 0;
  std::int64_t seen = kModePaused;
  Four last = feedback_->joints();
  auto moved = Clock::now();
  EXPECT_TRUE(waitFor(
      [&] {
        const std::vector<char> record = feedback_->latest();
        std::int64_t mode = kModePaused;
        if (record.size() >= kModeAt + sizeof mode) std::memcpy(&mode, record.data() + kModeAt, sizeof mode);
        if (stampMs(record) > answeredMs && mode != kModePaused) seen = mode, ++other;
        const Four now = feedback_->joints();
        if (!near(now, last, 0.001)) last = now, moved = Clock::now();
        return Clock::now() - moved >= 300ms;
      },
      kEventDeadline, 4ms))
      << "the arm did not come to rest";
  EXPECT_EQ(other, 0) << "the mode read " << seen << " during the pause";
  EXPECT_EQ(ask(*control_, "StopScript()", 20s), "0,{},StopScript();");
}

TEST_F(ScriptStopModeStack, AStopInAPauseStormLeavesTheEnabledMode) {
  ASSERT_NO_FATAL_FAILURE(startRunning());
  // The stop comes after more and more of the other port's commands.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) {
      ASSERT_NO_FATAL_FAILURE(runProgram());
    }
    std::atomic<int> answered{0};
    std::atomic<bool> stopped{false};
    std::thread storm([&] {
      // Goes on for a few commands after the stop's answer.
      for (int i = 0, after = 0; after < 4; ++i) {
        ask(*motion_, i % 2 == 0 ? "PauseScript()" : "ContinueScript()", 20s);
        answered.fetch_add(1);
        if (stopped.load()) ++after;
      }
    });
    const bool stormed = waitFor([&] { return answered.load() >= round; }, kEventDeadline);
    const std::string stop = ask(*control_, "StopScript()", 20s);
    stopped = true;
    storm.join();
    ASSERT_TRUE(stormed);
    EXPECT_EQ(stop, "0,{},StopScript();");
    ASSERT_TRUE(atRest(15s));
    EXPECT_EQ(ask(*control_, "RobotMode()"), "0,{5},RobotMode();");
    // The feedback sends copies of the record on its own period: the latest
    // one may have been taken before the answer. A later one says enabled,
    // and the mode stays so.
    EXPECT_TRUE(waitFor([&] { return robotMode() == kModeEnabled; }, kEventDeadline)) << robotMode();
    EXPECT_EQ(ask(*control_, "RobotMode()"), "0,{5},RobotMode();") << "after the feedback's";
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
