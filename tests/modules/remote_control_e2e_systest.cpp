// Remote control by Modbus over the whole stack: a master raises coils of the
// data server's slave, the data server enables the robot and starts the
// remote project through brevan's router; the robot's state comes back on
// discrete inputs.
#include <modbus/modbus.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "install_paths.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_ids.h"
#include "sim/log_reader/log_queue_reader.h"
#include "sim/plc_host/host_records.h"
#include "tests/clients/modbus_master.h"
#include "tests/clients/queue_client.h"
#include "tests/harness/orphan_reaper.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/modules/support/data_server_host.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

// The start script appends each of its arguments, one per line, to this file. countStarts reads
// it.
constexpr const char* kArgsFile = "/tmp/remote_lua_args.txt";
constexpr const char* kProjectName = "remfix";

// Going two levels up from the PLC host binary gives the build directory that the install script
// is given.
std::string buildDir() { return fs::path(built::kPlcHost).parent_path().parent_path().string(); }

// The remote project, the start script that records its arguments and then
// keeps running, and the remote-control settings naming the project.
void writeFixtures(const fs::path& project, const char* mode) {
  // The project names one CPU script, a global file and a teach-point file. All three are one-line
  // Lua comments.
  fs::create_directories(project);
  std::ofstream(project / "prj.json") << R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "point"})";
  for (const char* f : {"src0.lua", "global.lua", "point.lua"}) std::ofstream(project / f) << "-- fixture\n";
  fs::create_directories(zelor::paths::kLuaDir);
  // zelor.lua records its arguments and then loops forever. This keeps the script status at
  // running until a stop arrives.
  std::ofstream(std::string(zelor::paths::kLuaDir) + "/zelor.lua")
      << "local f = io.open(\"" << kArgsFile << "\", \"a\")\n"
      << "for i = 1, #arg do f:write(arg[i], \"\\n\") end\n"
      << "f:close()\n"
      << "while true do os.execute(\"sleep 0.05\") end\n";
  const std::string function = std::string(zelor::paths::kProjectDir) + "/settings/function/";
  // The mode, "modbus" or "io", decides which remote-control path the data server takes. The
  // second test expects remote mode 1 for "io", and the first expects 2 for "modbus".
  std::ofstream(function + "remoteControl.json", std::ios::trunc)
      << R"({"name": ")" << kProjectName << R"(", "mode": ")" << mode << R"("})";
}

int inputBit(ModbusMaster& master, int index) {
  std::uint8_t bit = 0xFF;
  // bit starts at 0xFF. The result is the bit, 0 or 1, only when libmodbus reports exactly one
  // input read; otherwise it is -1.
  return modbus_read_input_bits(master.ctx(), index, 1, &bit) == 1 ? bit : -1;
}

// True only when libmodbus reports exactly one coil written.
bool setCoil(ModbusMaster& master, int index, int value) { return modbus_write_bit(master.ctx(), index, value) == 1; }

// Lines of the remote control's log channel, drained as they come so that
// the queue never fills.
class RemoteLog {
 public:
  // The thread starts in the initialiser list. drainer_ is declared last so the mutex, lines and
  // flag exist first. Every 2 ms it moves new channel 15 lines into lines_ under the same mutex
  // that count() takes.
  RemoteLog()
      : drainer_([this] {
          while (!stop_) {
            std::vector<std::string> fresh = zelor::sim::drainLogChannel(15);
            {
              std::lock_guard<std::mutex> lock(mutex_);
              for (std::string& line : fresh) lines_.push_back(std::move(line));
            }
            usleep(2000);
          }
        }) {}
  ~RemoteLog() {
    stop_ = true;
    drainer_.join();
  }
  // A line holding the text twice still counts once.
  int count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::atomic<bool> stop_{false};
  std::thread drainer_;
};

// Declared here so the first test can use it; the definition follows that test.
zelor::sim::PlcHostRecords* hostRecords();

// The safe-pause input the Modbus case uses: input 4, high = safe to run.
constexpr int kSafePauseInput = 4;

void setInput(zelor::sim::PlcHostRecords* records, int number, std::uint8_t value) {
  // Inputs are numbered from 1, so input 4 is di[3]. The store is atomic because the data server's
  // process reads the same records.
  std::atomic_ref<std::uint8_t>(records->di[number - 1]).store(value);
}

// Counts the occurrences of point.lua in the argument file, taken as one per start.
int countStarts() {
  const std::string args = readFile(kArgsFile);
  int n = 0;
  for (std::size_t at = args.find("point.lua"); at != std::string::npos; at = args.find("point.lua", at + 1)) ++n;
  return n;
}

TEST(RemoteControlE2E, ModbusCoilsStartRefuseAndStopTheRemoteProject) {
  OrphanReaper reaper;
  // Installation must succeed before any process starts.
  const ProcessResult install = runProcess({std::string(built::kSourceDir) + "/scripts/install-root.sh", buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const fs::path project = fs::path(zelor::paths::kProjectDir) / "project" / kProjectName;
  writeFixtures(project, "modbus");
  // Safe to run while the safe-pause input is high; the data server keeps
  // the status words after that input.
  std::ofstream(std::string(zelor::paths::kProjectDir) + "/settings/function/extEStop.json", std::ios::trunc)
      << R"({"in": {"userStop1": 0, "safeStop1": )" << kSafePauseInput << R"(, "userStop2": 0, "safeStop2": 0}})";

  // The log drainer starts before the data server, so lines from its start-up are kept.
  RemoteLog log;
  DataServerHost host;
  ASSERT_TRUE(host.started()) << host.diagnostics();
  Brevan brevan;
  ASSERT_TRUE(brevan.waitForPorts(kStartUpDeadline)) << brevan.originalStdout();
  ModbusMaster master(20s);
  ASSERT_TRUE(master.connected());

  robotMap& map = robotMap::instance();
  // Remote mode 2 shows that the modbus settings were taken.
  ASSERT_TRUE(waitFor([&] { return map.loadWord(robot_map::kRemoteMode) == 2; }, kStartUpDeadline))
      << host.diagnostics();
  zelor::sim::PlcHostRecords* records = hostRecords();
  ASSERT_NE(records, nullptr);
  // With the safe-pause input high, the data server must report kSafeRun as 1.
  setInput(records, kSafePauseInput, 1);
  ASSERT_TRUE(waitFor([&] { return map.loadWord(robot_map::kSafeRun) == 1; }, kEventDeadline));

  // Disabled: not ready.
  ASSERT_TRUE(waitFor([&] { return map.loadWord(robot_map::kIsDisabled) != 0; }, kStartUpDeadline));
  // Input 1 is ready; it must read 0 while the robot is disabled.
  EXPECT_TRUE(waitFor([&] { return inputBit(master, 1) == 0; }, kEventDeadline)) << "ready while disabled";

  // Coil 0 rising: enable, name the project, start it.
  ASSERT_TRUE(setCoil(master, 0, 1));
  // A single rising edge on coil 0 must lead to exactly one start.
  ASSERT_TRUE(waitFor([] { return countStarts() == 1; }, kStartUpDeadline))
      << readFile(kArgsFile) << host.diagnostics();
  EXPECT_EQ(map.loadWord(robot_map::kIsDisabled), 0) << "the start enabled the robot";
  EXPECT_TRUE(waitFor([&] { return log.count("request run script remfix ... done") == 1; }, kEventDeadline));
  // rfind with position 0 tests a prefix: the first recorded argument must be "null".
  EXPECT_EQ(readFile(kArgsFile).rfind("null\n", 0), 0u) << readFile(kArgsFile);
  EXPECT_NE(readFile(kArgsFile).find(project.string() + "/src0.lua"), std::string::npos) << readFile(kArgsFile);
  // Both request words return to 0 once they have been carried out.
  EXPECT_TRUE(waitFor(
      [&] { return map.loadWord(robot_map::kUpdateNameRequest) == 0 && map.loadWord(robot_map::kRunRequest) == 0; },
      kEventDeadline))
      << "the executor carried out both requests";
  // Input 3 is running; while running, ready stays 0.
  EXPECT_TRUE(waitFor([&] { return inputBit(master, 3) == 1 && inputBit(master, 1) == 0; }, kEventDeadline))
      << "running, not ready";

  // Holding the coil starts nothing more; a new rise while running is refused.
  usleep(300000);
  EXPECT_EQ(countStarts(), 1);
  ASSERT_EQ(map.loadWord(robot_map::kScriptStatus), 1);
  // Lowering and then raising the coil 100 ms apart makes a fresh edge. It must be refused because
  // the script is still running.
  ASSERT_TRUE(setCoil(master, 0, 0));
  usleep(100000);
  ASSERT_TRUE(setCoil(master, 0, 1));
  EXPECT_TRUE(waitFor([&] { return log.count(",but script status is running") == 1; }, kEventDeadline));
  EXPECT_EQ(map.loadWord(robot_map::kUpdateNameRequest), 0);
  EXPECT_EQ(countStarts(), 1);

  // Coil 3 rising stops the script.
  ASSERT_TRUE(setCoil(master, 3, 1));
  // Coil 3 rising must bring the script status to 0 within kStopDeadline.
  EXPECT_TRUE(waitFor([&] { return map.loadWord(robot_map::kScriptStatus) == 0; }, kStopDeadline))
      << host.diagnostics();
  EXPECT_TRUE(waitFor([&] { return inputBit(master, 3) == 0; }, kEventDeadline)) << "no longer running";

  // Not safe to run: a start edge is refused and sends nothing.
  setInput(records, kSafePauseInput, 0);
  // With the safe-pause input low, kSafeRun must fall to 0.
  ASSERT_TRUE(waitFor([&] { return map.loadWord(robot_map::kSafeRun) == 0; }, kEventDeadline));
  ASSERT_TRUE(setCoil(master, 0, 0));
  usleep(100000);
  // Both counts are taken before the edge, so only new log lines are compared.
  const int enables = log.count("need to enable robot");
  const int starts = log.count(" request to start script ...... ");
  ASSERT_TRUE(setCoil(master, 0, 1));
  EXPECT_TRUE(
      waitFor([&] { return log.count("cant not start script, isSafeRun:0, isSafeSuspend:1") == 1; }, kEventDeadline));
  // 200 ms gives any later step of a wrongly accepted start time to log.
  usleep(200000);
  EXPECT_EQ(log.count(" request to start script ...... "), starts) << "the refused start went no further";
  EXPECT_EQ(log.count("need to enable robot"), enables);
  EXPECT_EQ(map.loadWord(robot_map::kUpdateNameRequest), 0);
  EXPECT_EQ(countStarts(), 1);

  fs::remove_all(project);
  unlink(kArgsFile);
}

// The stand-in host's records (its DI and DO images).
zelor::sim::PlcHostRecords* hostRecords() {
  // shmget without IPC_CREAT only finds an existing segment. Both a failed lookup and a failed
  // attach give nullptr.
  const int id = shmget(0x5A30, sizeof(zelor::sim::PlcHostRecords), 0);
  void* p = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
  return p == reinterpret_cast<void*>(-1) ? nullptr : static_cast<zelor::sim::PlcHostRecords*>(p);
}

TEST(RemoteControlE2E, DigitalInputStartsAndTheRemoteOutputIsKeptUp) {
  OrphanReaper reaper;
  const ProcessResult install = runProcess({std::string(built::kSourceDir) + "/scripts/install-root.sh", buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const fs::path project = fs::path(zelor::paths::kProjectDir) / "project" / kProjectName;
  writeFixtures(project, "io");
  // Input 15 is the start pin and output 16 the remote status.
  std::ofstream(std::string(zelor::paths::kProjectDir) + "/settings/function/ioctrl.json", std::ios::trunc)
      << R"({"in": {"start_pin": 15}, "out": {"remotestatus": 16}})";

  DataServerHost host;
  ASSERT_TRUE(host.started()) << host.diagnostics();
  Brevan brevan;
  ASSERT_TRUE(brevan.waitForPorts(kStartUpDeadline)) << brevan.originalStdout();
  zelor::sim::PlcHostRecords* records = hostRecords();
  ASSERT_NE(records, nullptr);
  robotMap& map = robotMap::instance();
  ASSERT_TRUE(waitFor([&] { return map.loadWord(robot_map::kRemoteMode) == 1; }, kStartUpDeadline))
      << host.diagnostics();
  // kSafeRun is set directly here rather than through an input.
  map.storeWord(robot_map::kSafeRun, 1);

  // volatile makes each check read shared memory again instead of reusing an earlier value.
  volatile std::uint8_t* di = records->di;
  volatile std::uint8_t* dout = records->dout;
  // Outputs are indexed from 0, so output 16 is dout[15].
  EXPECT_TRUE(waitFor([&] { return dout[15] == 1; }, kEventDeadline)) << "remote status on output 16";

  // di[14] is input 15, the configured start pin.
  di[14] = 1;
  ASSERT_TRUE(waitFor([] { return countStarts() == 1; }, kStartUpDeadline))
      << readFile(kArgsFile) << host.diagnostics();
  EXPECT_EQ(map.loadWord(robot_map::kIsDisabled), 0) << "the start enabled the robot";

  // Output 16 set to 0 by an immediate output command: the forced output
  // puts it back within a few periods.
  const std::uint8_t params[8] = {16, 0, 0, 0, 0, 0, 0, 0};
  const QueueReply reply =
      exchangeOverQueues(commandPacket(CommandId::IODO, sizeof params, 1, params, sizeof params), kEventMs);
  ASSERT_TRUE(reply.got);
  bool sawZero = false;
  const bool back = waitFor(
      [&] {
        // sawZero latches the first time the output reads 0. back becomes true once it reads 1
        // after that.
        sawZero = sawZero || dout[15] == 0;
        return sawZero && dout[15] == 1;
      },
      2s);
  // If polling never caught the output at 0, the check passes without a seen recovery.
  EXPECT_TRUE(!sawZero || back) << "output 16 rewritten after the command";
  // Whatever happened before, output 16 must read 1 within 100 ms.
  EXPECT_TRUE(waitFor([&] { return dout[15] == 1; }, 20ms + 80ms));

  // The segment attached by hostRecords() is detached before cleanup.
  shmdt(records);
  fs::remove_all(project);
  unlink(kArgsFile);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
