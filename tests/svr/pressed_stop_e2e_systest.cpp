// While an emergency stop is pressed, on the whole stack: no program starts
// on any road, no move is answered as queued, Sync() and SyncAll() answer -1,
// the arm stays where it stood and the robot mode never reads running.
// Each kind of stop: the pendant's key, the host's stop input, and
// EmergencyStop() not yet cleared.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "sim/plc_host/host_records.h"
#include "tests/svr/support/host_observers.h"
#include "tests/clients/modbus_master.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

// The key of the host's shared records, used for both its stop input and its start input.
constexpr key_t kHostKey = 0x5A30;
// Mode 7 and mode 10 are the modes counted as running, by ModeWatch and by the RobotMode() check
// below.
constexpr std::int64_t kModeRunning = 7;
constexpr std::int64_t kModePaused = 10;
// The program is written under this name, and both RunScript and debugger/start name it.
constexpr const char* kProgram = "grip";
// The remote-control start input (ioctrl.json) and start coil (modbusctrl.json).
constexpr int kStartInput = 15;
// The same coil number goes into modbusctrl.json and is written by the Modbus master, so the two
// must agree.
constexpr int kStartCoil = 0;
// The log text counted on channel 15 as proof that a remote start was refused.
constexpr const char* kRemoteRefusal = "cant not start script";

// One test instance runs for each kind of stop.
enum class Stop { PanelKey, HostStopInput, EmergencyStopCommand };

struct StopCase {
  Stop stop;
  const char* name;
};

std::string caseName(const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; }
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// Samples the 30004 robot mode until destroyed; counts running and paused.
class ModeWatch {
 public:
  // The thread starts in the initializer list. Because thread_ is declared after stop_, seen_ and
  // last_, they are already built when it first runs. It samples every 2 ms and records the last
  // running or paused mode it saw.
  explicit ModeWatch(std::function<std::int64_t()> mode)
      : thread_([this, mode = std::move(mode)] {
          while (!stop_.load()) {
            const std::int64_t m = mode();
            // The comma operator both stores the mode and bumps the count.
            if (m == kModeRunning || m == kModePaused) last_ = m, seen_.fetch_add(1);
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  // The thread is joined before the atomics it reads are destroyed.
  ~ModeWatch() {
    stop_ = true;
    thread_.join();
  }
  // Copying is deleted because the thread holds this object's this.
  ModeWatch(const ModeWatch&) = delete;
  ModeWatch& operator=(const ModeWatch&) = delete;
  int seen() const { return seen_.load(); }
  std::int64_t last() const { return last_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0};
  std::atomic<std::int64_t> last_{0};
  std::thread thread_;
};

class PressedStopStack : public WholeStack, public ::testing::WithParamInterface<StopCase> {
 protected:
  // This undoes what a case can leave behind: the stop input is released, stray Lua interpreters
  // are killed, and the project folder is removed before the base teardown runs.
  void TearDown() override {
    setHostStopInput(kHostKey, kStopInputReleased);
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(fs::path(zelor::paths::kProjectDir) / "project");
    WholeStack::TearDown();
  }

  // An ASSERT here returns only from press, so the caller wraps it in ASSERT_NO_FATAL_FAILURE.
  void press(Stop stop) {
    switch (stop) {
      case Stop::PanelKey:
        ASSERT_EQ(httpRequest(kDataPort, "POST", "/panel/emergencyStop", R"({"value":true})", kEventMs).status, 200);
        break;
      case Stop::HostStopInput:
        ASSERT_TRUE(setHostStopInput(kHostKey, kStopInputAsserted));
        break;
      case Stop::EmergencyStopCommand:
        ASSERT_EQ(ask(*control_, "EmergencyStop()"), "0,{},EmergencyStop();");
        break;
    }
  }

  // The project's remote-control mode, once the data server took it.
  void remoteMode(const char* mode, std::int32_t word) {
    // The data server must both answer 200 and set kRemoteMode to the matching word: tp 0, io 1,
    // modbus 2.
    ASSERT_EQ(postRemoteMode(mode).status, 200) << mode;
    ASSERT_TRUE(waitFor([&] { return this->word(robot_map::kRemoteMode) == word; }, kEventDeadline)) << mode;
  }

  // This returns a running total, so callers compare it with the count taken before their attempt.
  int remoteRefusals() {
    int n = 0;
    for (const std::string& line : channel15_.lines()) n += line.find(kRemoteRefusal) != std::string::npos ? 1 : 0;
    return n;
  }

  std::unique_ptr<Client> control_;
  std::unique_ptr<Client> motion_;
};

TEST_P(PressedStopStack, NothingStartsAndNoMoveIsAnsweredAsRun) {
  installLuaInterpreter();
  // If this program ever starts, it loops forever, so a Lua process is left running for the check
  // at the end.
  writeLuaProject(kProgram, "DOExecute(1,1)\nwhile true do Sleep(50) end\n");
  writeInstalled(fs::path(zelor::paths::kProjectDir) / "settings/function/modbusctrl.json",
                 R"({"coils": {"start_pin": )" + std::to_string(kStartCoil) +
                     R"(}, "inBits": {}, "hold": {"optionproject": -1, "projectlist": []}, "triggermode": 1})");
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  control_ = acceptedClient(29999, kEventDeadline);
  motion_ = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(control_ && motion_);
  ASSERT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
  ASSERT_TRUE(atRest(15s));
  const Four joints = feedback_->joints();
  const Four pose = feedback_->pose();

  ASSERT_NO_FATAL_FAILURE(press(GetParam().stop));
  // The watch starts only once kIsDisabled shows the stop was taken. Any running mode it sees
  // after that is a failure.
  ASSERT_TRUE(waitFor([&] { return word(robot_map::kIsDisabled) != 0; }, kEventDeadline)) << "the stop not taken";
  const ModeWatch watch([this] { return robotMode(); });

  struct Row {
    std::string road;
    std::string answer;
    bool refused;
  };
  std::vector<Row> table;
  // A reply counts as refused only when it is exactly "-1,{}," followed by the line and ";".
  const auto attempt = [&](Client& client, const std::string& line) {
    const std::string reply = ask(client, line);
    table.push_back({line, reply, reply == "-1,{}," + line + ";"});
  };
  char target[120];
  std::snprintf(target, sizeof target, "MovJ(%.2f,%.2f,%.2f,%.2f)", pose[0] + 15, pose[1] - 10, pose[2] + 0.0,
                pose[3] + 10);
  attempt(*control_, std::string("RunScript(") + kProgram + ")");
  attempt(*motion_, "RelMovJ(5,0,0,0)");
  attempt(*motion_, "JointMovJ(30,-90,-50,0)");
  attempt(*motion_, target);
  attempt(*motion_, "Sync()");
  attempt(*motion_, "SyncAll()");
  {
    const std::string mode = ask(*control_, "RobotMode()");
    // A RobotMode() answer counts as refused unless it reads 7 or 10.
    const bool running = mode == "0,{7},RobotMode();" || mode == "0,{10},RobotMode();";
    table.push_back({"RobotMode()", mode, !running});
  }

  // debugger/start is tried in "tp" mode and passes only on {"status":false}.
  ASSERT_NO_FATAL_FAILURE(remoteMode("tp", 0));
  {
    const HttpReply r =
        httpRequest(kDataPort, "POST", "/debugger/start", std::string(R"({"project":")") + kProgram + "\"}", kEventMs);
    table.push_back({"POST /debugger/start", r.body, r.body == R"({"status":false})"});
  }

  ASSERT_NO_FATAL_FAILURE(remoteMode("io", 1));
  {
    const int before = remoteRefusals();
    // The start input is raised and a new refusal line is awaited. The input is then lowered so it
    // does not stay asserted.
    ASSERT_TRUE(setHostInput(kHostKey, kStartInput, 1));
    const bool refusal = waitFor([&] { return remoteRefusals() > before; }, kEventDeadline);
    table.push_back({"remote I/O start (input 15)", refusal ? kRemoteRefusal : "(no refusal logged)", refusal});
    setHostInput(kHostKey, kStartInput, 0);
  }

  ASSERT_NO_FATAL_FAILURE(remoteMode("modbus", 2));
  {
    const int before = remoteRefusals();
    ModbusMaster master(kEventDeadline);
    ASSERT_TRUE(master.connected());
    // modbus_write_bit returns 1 when the coil is written.
    ASSERT_EQ(modbus_write_bit(master.ctx(), kStartCoil, 1), 1);
    const bool refusal = waitFor([&] { return remoteRefusals() > before; }, kEventDeadline);
    table.push_back({"remote Modbus start (coil 0)", refusal ? kRemoteRefusal : "(no refusal logged)", refusal});
  }

  // Every row is printed before its check, so all roads are reported even when one fails.
  std::printf("%s:\n", GetParam().name);
  for (const Row& row : table) {
    std::printf("  %-30s %-40s %s\n", row.road.c_str(), row.answer.c_str(), row.refused ? "refused" : "NOT REFUSED");
    EXPECT_TRUE(row.refused) << row.road << " answered " << row.answer;
  }
  // An empty process list shows the looping program never started.
  EXPECT_TRUE(FindByName("lua").empty()) << "a program started";
  // lastJointMove must give a result within the event deadline, and the joints must still match
  // the readings taken before the stop to within 0.01.
  EXPECT_TRUE(lastJointMove(500ms, kEventDeadline).has_value());
  EXPECT_TRUE(near(feedback_->joints(), joints, 0.01)) << "the arm moved: " << text(joints) << " to " << text(feedback_->joints());
  // Any running or paused sample while the stop was held fails here, and the last mode seen is
  // reported.
  EXPECT_EQ(watch.seen(), 0) << "the robot mode read " << watch.last() << " with an emergency stop pressed";
}

// caseName turns each StopCase's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Stops, PressedStopStack,
                         ::testing::Values(StopCase{Stop::PanelKey, "PanelKey"},
                                           StopCase{Stop::HostStopInput, "HostStopInput"},
                                           StopCase{Stop::EmergencyStopCommand, "EmergencyStopCommand"}),
                         caseName);

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
