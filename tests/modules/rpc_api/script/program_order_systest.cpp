// The roads of the control program that start and stop a Lua program, crossed
// in one process as brevan runs them: the program router's start line (the
// data server's road) against the text commands' stop, and a text command's
// start line against the router's stop. The interpreter is a stand-in named
// lua that the line starts only after a while, so that the stop comes while
// the start is in flight.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/process/proc_entry.h"
#include "lib/common/process/program_launch.h"
#include "lib/common/process/start_stop_order.h"
#include "lib/common/router/message_router.h"
#include "modules/rpc_api/script/lua_processes.h"
#include "tests/harness/orphan_reaper.h"
#include "tests/harness/wait_for.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
namespace process = zelor::common::process;
using zelor::modules::router::MessageRouter;
using namespace std::chrono_literals;

constexpr const char* kDir = "/tmp/program_order";
// The stand-in shows this long after its line.
constexpr const char* kLateStart = "0.3";

std::vector<pid_t> interpreters() { return process::FindByName("lua"); }
bool noInterpreter() { return interpreters().empty(); }

class ProgramOrderRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(kDir);
    fs::remove(fs::path(kDir) / "lua");
    fs::create_symlink("/bin/sleep", fs::path(kDir) / "lua");
    router_ = MessageRouter::Instance();
  }
  void TearDown() override {
    for (const pid_t pid : interpreters()) kill(pid, SIGKILL);
    fs::remove_all(kDir);
  }

  // The line that starts the stand-in late, in the background.
  static std::string lateLine() {
    return std::string("(sleep ") + kLateStart + "; exec " + kDir + "/lua 30) &";
  }

  // A router command as the data server writes it on channel 4, taken and
  // carried out on the calling thread as the listener does.
  void routerCommand(std::uint16_t type, const std::string& payload = {}) {
    std::vector<std::uint8_t> message{static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type & 0xFF)};
    message.insert(message.end(), payload.begin(), payload.end());
    ASSERT_EQ(router_->Write(MessageRouter::kCommandChannel, message.data(),
                             static_cast<unsigned short>(message.size())),
              static_cast<int>(message.size() + 2));
    ASSERT_GT(router_->TakeCommand(), 0);
  }

  OrphanReaper reaper_;
  MessageRouter* router_ = nullptr;
};

// The stop comes before the stand-in shows, as it shows, or after: once the
// text road's stop has ended the interpreters, none runs, and none shows
// later from the router's start. A start line that comes while the stop is
// under way runs nothing.
TEST_F(ProgramOrderRoads, TheTextStopEndsTheRouterStartInFlight) {
  for (const auto delay : {0ms, 100ms, 300ms, 600ms}) {
    SCOPED_TRACE(delay.count());
    ASSERT_TRUE(noInterpreter());
    std::thread start([&] { routerCommand(MessageRouter::kRunCommand, lateLine()); });
    ASSERT_TRUE(waitFor([] { return process::ProgramOrder().startsInFlight() == 1; }, kEventDeadline, 1ms));
    std::this_thread::sleep_for(delay);
    {
      zelor::modules::rpcExecuteApis::ProgramStop stop;
      EXPECT_TRUE(stop.startsEnded());
      const process::StopReport report = stop.endInterpreters();
      EXPECT_TRUE(report.allGone());
      EXPECT_TRUE(noInterpreter()) << "an interpreter runs once the stop has ended them";

      const std::string marker = std::string(kDir) + "/started";
      routerCommand(MessageRouter::kRunCommand, "touch " + marker + " &");
      EXPECT_TRUE(staysFalse([&] { return fs::exists(marker); }, 300ms)) << "a start ran while the stop was under way";
    }
    start.join();
    EXPECT_TRUE(staysFalse([] { return !noInterpreter(); }, 1s)) << "the router's start showed after the stop";
    // The router's stop clears its running flag for the next round.
    routerCommand(MessageRouter::kStopLua);
  }
}

// A text command's start line (what RunScript's CallScript runs) against the
// router's stop: once the router has answered the stop, no interpreter runs
// and none shows later; the start tells whether it was stopped.
TEST_F(ProgramOrderRoads, TheRouterStopEndsTheTextStartInFlight) {
  for (const auto delay : {0ms, 100ms, 300ms, 600ms}) {
    SCOPED_TRACE(delay.count());
    ASSERT_TRUE(noInterpreter());
    process::LaunchOutcome outcome = process::LaunchOutcome::kNoShell;
    bool launched = false;
    bool stopCame = false;
    std::thread start([&] {
      process::StartStopOrder::Start ticket = process::ProgramOrder().tryStart();
      if (!ticket) return;
      launched = ticket.launch();
      if (!launched) return;
      outcome = process::LaunchProgramLine(ticket, lateLine(), "lua").outcome;
      stopCame = ticket.stopCame();
    });
    ASSERT_TRUE(waitFor([] { return process::ProgramOrder().startsInFlight() == 1; }, kEventDeadline, 1ms));
    std::this_thread::sleep_for(delay);
    routerCommand(MessageRouter::kStopLua);
    EXPECT_TRUE(noInterpreter()) << "an interpreter runs once the router has stopped the program";
    start.join();
    EXPECT_TRUE(staysFalse([] { return !noInterpreter(); }, 1s)) << "the start showed after the stop";
    if (launched && outcome != process::LaunchOutcome::kStopped) {
      // Shown before the stop came: the stop ended it.
      EXPECT_EQ(outcome, process::LaunchOutcome::kShown) << process::Describe(outcome);
    }
    if (outcome == process::LaunchOutcome::kStopped) {
      EXPECT_TRUE(stopCame);
    }
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
