// The remote control in-process: its configuration checks and its threads.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "install_paths.h"
#include "modules/remote_control/remote_ctl.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

// A discrete input, written by the status-output threads meanwhile.
int discreteInput(robotMap& map, int n) {
  // The status-output threads write this byte while the test reads it, so it is loaded through
  // atomic_ref rather than with a plain read.
  auto* cell = reinterpret_cast<std::uint8_t*>(map.entry() + robot_map::kDiscreteInputs + n);
  return std::atomic_ref<std::uint8_t>(*cell).load(std::memory_order_relaxed);
}

std::string functionFile(const char* name) {
  return std::string(zelor::paths::kProjectDir) + "/settings/function/" + name;
}

void writeFile(const std::string& path, const std::string& text) {
  // The temporary stream truncates the file and flushes and closes it at the end of this
  // statement.
  std::ofstream(path, std::ios::trunc) << text;
}

// Threads of this process named `name`.
int threadsNamed(const std::string& name) {
  // Each entry under /proc/self/task is one thread and its comm file holds that thread's name; the
  // . and .. entries are skipped, and -1 means the directory could not be opened.
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    std::getline(comm, line);
    count += line == name ? 1 : 0;
  }
  closedir(dir);
  return count;
}

// Each set of pins with the result of transformConfigs.
struct PinRow {
  const char* what;
  std::int32_t mode;
  int pinIndex;   // input index, or output index when output is set
  bool output;
  std::int32_t pin;
  int result;     // 0 or -1
};

void PrintTo(const PinRow& row, std::ostream* os) { *os << row.what; }

class TransformTable : public ::testing::TestWithParam<PinRow> {};

// Puts every pin at an in-range value (io inputs from 1, io outputs from 20, coils and inBits from
// 0), so that in each row only the single pin it overwrites can be out of range.
void resetPins(remoteCtl& ctl) {
  for (int i = 0; i < remoteCtl::kInputCount; ++i) {
    ctl.ioIn[i] = 1 + i;
    ctl.coils[i] = i;
  }
  for (int i = 0; i < remoteCtl::kOutputCount; ++i) {
    ctl.ioOut[i] = 20 + i;
    ctl.inBits[i] = i;
  }
}

// remoteCtl and robotMap are process-wide singletons, so each row resets the mode word and every
// pin before overwriting its one pin.
TEST_P(TransformTable, RefusesEveryPinOutOfRangeAndBuildsNothing) {
  const PinRow& row = GetParam();
  remoteCtl& ctl = remoteCtl::instance();
  robotMap::instance().storeWord(robot_map::kRemoteMode, row.mode);
  resetPins(ctl);
  // Mode io takes its pins from ioIn and ioOut, mode modbus from coils and inBits.
  std::int32_t* pins = row.mode == remoteCtl::kModeIo ? (row.output ? ctl.ioOut : ctl.ioIn)
                                                       : (row.output ? ctl.inBits : ctl.coils);
  pins[row.pinIndex] = row.pin;
  const int result = ctl.transformConfigs();
  EXPECT_EQ(result, row.result) << row.what;

  int configured = 0;
  for (int i = 0; i < remoteCtl::kInputCount; ++i) {
    configured += ctl.inputConfig(static_cast<remoteCtl::Input>(i)).src != nullptr ? 1 : 0;
  }
  const int outputs = static_cast<int>(ctl.outputConfigs().size());
  // A refusal is whole: not one input channel gets a source and the output list stays empty,
  // though all other pins are valid.
  if (row.result == -1) {
    EXPECT_EQ(configured, 0) << row.what;
    EXPECT_EQ(outputs, 0) << row.what;
    return;
  }
  // An unused pin is 0 in mode io and -1 in mode modbus; that channel is left out, so one input or
  // one output fewer is built while the rest are built as usual.
  const bool unused = row.pin == 0 && row.mode == remoteCtl::kModeIo ? true : row.pin == -1;
  const int expectInputs = remoteCtl::kInputCount - (!row.output && unused ? 1 : 0);
  const int expectOutputs = remoteCtl::kOutputCount - (row.output && unused ? 1 : 0);
  EXPECT_EQ(configured, expectInputs) << row.what;
  EXPECT_EQ(outputs, expectOutputs) << row.what;
  if (!row.output && !unused) {
    const auto& cfg = ctl.inputConfig(static_cast<remoteCtl::Input>(row.pinIndex));
    // Io pins count from 1 (pin 1 is gPhyDIs[0]); a modbus coil is a byte offset from kCoils in
    // the map.
    const void* expected = row.mode == remoteCtl::kModeIo
                               ? static_cast<const void*>(&gPhyDIs[row.pin - 1])
                               : static_cast<const void*>(robotMap::instance().entry() + robot_map::kCoils + row.pin);
    EXPECT_EQ(cfg.src, expected) << row.what;
  }
  if (row.output && !unused) {
    bool found = false;
    const void* expected = row.mode == remoteCtl::kModeIo
                               ? static_cast<void*>(&gPhyDOs[row.pin - 1])
                               : static_cast<void*>(robotMap::instance().entry() + robot_map::kDiscreteInputs + row.pin);
    for (const auto& out : ctl.outputConfigs()) found = found || out.dst == expected;
    EXPECT_TRUE(found) << row.what;
  }
}

constexpr std::int32_t kIo = remoteCtl::kModeIo;
constexpr std::int32_t kModbus = remoteCtl::kModeModbus;

// Limits traced by the rows: io inputs 1 to 1000 and io outputs 1 to 999 are accepted, with 0
// unused and -1 refused; modbus coils and inBits 0 to 9999 are accepted, with -1 unused and -2 or
// 10000 refused.
INSTANTIATE_TEST_SUITE_P(
    Pins, TransformTable,
    ::testing::Values(PinRow{"io input pin 1001", kIo, remoteCtl::kStart, false, 1001, -1},
                      PinRow{"io output pin 1000", kIo, remoteCtl::kReadyOut, true, 1000, -1},
                      PinRow{"io input pin -2", kIo, remoteCtl::kStop, false, -2, -1},
                      PinRow{"io input pin -1", kIo, remoteCtl::kStop, false, -1, -1},
                      PinRow{"io output pin -2", kIo, remoteCtl::kRunOut, true, -2, -1},
                      PinRow{"modbus coil 10000", kModbus, remoteCtl::kStart, false, 10000, -1},
                      PinRow{"modbus coil -2", kModbus, remoteCtl::kPause, false, -2, -1},
                      PinRow{"modbus inBit 10000", kModbus, remoteCtl::kAlarmOut, true, 10000, -1},
                      PinRow{"modbus inBit -2", kModbus, remoteCtl::kAlarmOut, true, -2, -1},
                      PinRow{"io input pin 0 unused", kIo, remoteCtl::kStart, false, 0, 0},
                      PinRow{"io output pin 0 unused", kIo, remoteCtl::kRemoteOut, true, 0, 0},
                      PinRow{"modbus coil -1 unused", kModbus, remoteCtl::kStart, false, -1, 0},
                      PinRow{"modbus inBit -1 unused", kModbus, remoteCtl::kPowerOut, true, -1, 0},
                      PinRow{"io input pin 1000", kIo, remoteCtl::kStart, false, 1000, 0},
                      PinRow{"io output pin 999", kIo, remoteCtl::kReadyOut, true, 999, 0},
                      PinRow{"modbus coil 9999", kModbus, remoteCtl::kStart, false, 9999, 0},
                      PinRow{"modbus inBit 9999", kModbus, remoteCtl::kReadyOut, true, 9999, 0}),
    [](const ::testing::TestParamInfo<PinRow>& info) { return std::to_string(info.index); });

// Modes tp, tcp and other return 0 yet build no channel, even with every pin valid.
TEST(RemoteCtlTransform, ModesWithoutRemoteIoBuildNothing) {
  remoteCtl& ctl = remoteCtl::instance();
  for (std::int32_t mode : {remoteCtl::kModeTp, remoteCtl::kModeTcp, remoteCtl::kModeOther}) {
    robotMap::instance().storeWord(robot_map::kRemoteMode, mode);
    resetPins(ctl);
    EXPECT_EQ(ctl.transformConfigs(), 0);
    EXPECT_TRUE(ctl.outputConfigs().empty()) << mode;
    EXPECT_EQ(ctl.inputConfig(remoteCtl::kStart).src, nullptr) << mode;
  }
}

// The channel's lastVal is seeded from the coil's present value, so its first capture compares
// against the real state: start's coil at 1 gives 1, pause's at 0 gives 0.
TEST(RemoteCtlTransform, AConfiguredChannelStartsFromItsInputsValue) {
  remoteCtl& ctl = remoteCtl::instance();
  robotMap& map = robotMap::instance();
  map.storeWord(robot_map::kRemoteMode, kModbus);
  resetPins(ctl);
  map.entry()[robot_map::kCoils + ctl.coils[remoteCtl::kStart]] = 1;
  ASSERT_EQ(ctl.transformConfigs(), 0);
  EXPECT_EQ(ctl.inputConfig(remoteCtl::kStart).lastVal, 1);
  EXPECT_EQ(ctl.inputConfig(remoteCtl::kPause).lastVal, 0);
  // Put back because the map outlives this test and later tests read the same coil.
  map.entry()[robot_map::kCoils + ctl.coils[remoteCtl::kStart]] = 0;
}

// Without remoteControl.json, ReInit sets the mode word to 0, raises the stop and clear-queue
// requests and runs no main remoteCtl thread.
TEST(RemoteCtlReInit, FilesDecideTheModeAndThreadsNeverMultiply) {
  const std::string remoteFile = functionFile("remoteControl.json");
  const std::string modbusFile = functionFile("modbusctrl.json");
  robotMap& map = robotMap::instance();
  remoteCtl& ctl = remoteCtl::instance();

  unlink(remoteFile.c_str());
  map.storeWord(robot_map::kRemoteMode, 2);
  EXPECT_EQ(ctl.ReInit(), 0);
  EXPECT_EQ(map.loadWord(robot_map::kRemoteMode), 0);
  EXPECT_EQ(map.loadWord(robot_map::kStopRequest), 1);
  EXPECT_EQ(map.loadWord(robot_map::kStopClearQueueRequest), 1);
  EXPECT_EQ(threadsNamed("remoteCtl"), 0);
  EXPECT_EQ(threadsNamed("inputCapture"), 1);
  // The engine's thread and the remote control's own status thread.
  EXPECT_EQ(threadsNamed("statusOutput"), 2);

  // The remote file picks mode modbus; the modbus file sets start on coil 7, run status on inBit 9
  // and trigger mode 5, which the test expects to read back as CaptureEdge.
  writeFile(remoteFile, R"({"name": "remoteProject", "mode": "modbus"})");
  writeFile(modbusFile, R"({"coils": {"start_pin": 7}, "inBits": {"runstatus": 9}, "triggermode": 5})");
  // Three ReInit calls in a row must still leave one thread of each name, not three.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ctl.ReInit(), 0);
  EXPECT_EQ(map.loadWord(robot_map::kRemoteMode), 2);
  EXPECT_STREQ(map.entry() + robot_map::kRemoteProjectName, "remoteProject");
  EXPECT_STREQ(map.entry() + robot_map::kHostAddress, "127.0.0.1");
  EXPECT_EQ(ctl.coils[remoteCtl::kStart], 7);
  EXPECT_EQ(ctl.coils[remoteCtl::kPause], 1) << "keys not in the file keep their defaults";
  EXPECT_EQ(ctl.inBits[remoteCtl::kRunOut], 9);
  EXPECT_EQ(ctl.triggerMode(), CaptureEdge);
  EXPECT_EQ(threadsNamed("remoteCtl"), 1);
  EXPECT_EQ(threadsNamed("inputCapture"), 1);
  EXPECT_EQ(threadsNamed("statusOutput"), 2);

  // Default discrete inputs: ready at 1 follows the status words within a pass.
  map.storeWord(robot_map::kIsDisabled, 0);
  // With all status words cleared, ready on discrete input 1 should rise; it is polled because a
  // status thread writes it on its own pass.
  map.storeWord(robot_map::kScriptStatus, 0);
  map.storeWord(robot_map::kIsErr, 0);
  map.storeWord(robot_map::kIsWarn, 0);
  EXPECT_TRUE(zelor::test::waitFor([&] { return discreteInput(map, 1) == 1; }, zelor::test::kEventDeadline)) << "ready";
  map.storeWord(robot_map::kScriptStatus, 1);
  EXPECT_TRUE(zelor::test::waitFor([&] { return discreteInput(map, 1) == 0; }, zelor::test::kEventDeadline))
      << "ready while running";
  // Run status appears on inBit 9, the index taken from the file rather than a default.
  EXPECT_TRUE(zelor::test::waitFor([&] { return discreteInput(map, 9) == 1; }, zelor::test::kEventDeadline))
      << "run on the index of the file";

  // A name that does not fit is refused whole.
  writeFile(remoteFile, R"({"name": ")" + std::string(256, 'n') + R"(", "mode": "tp"})");
  // ReInit still returns 0, but the 256-character name is not copied, so the previous name stays;
  // the mode word reads 0 and the main thread has ended.
  EXPECT_EQ(ctl.ReInit(), 0);
  EXPECT_STREQ(map.entry() + robot_map::kRemoteProjectName, "remoteProject");
  EXPECT_EQ(map.loadWord(robot_map::kRemoteMode), 0);
  EXPECT_EQ(threadsNamed("remoteCtl"), 0) << "the main loop ends with the mode";
  // Both files are removed so that later tests start from no remote configuration.
  unlink(remoteFile.c_str());
  unlink(modbusFile.c_str());
}

}  // namespace ZELOR_TEST_UNIT
