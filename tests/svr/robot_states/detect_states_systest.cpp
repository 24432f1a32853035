// The state-detection thread: after its first 10 s it publishes joints and
// the alarm into the Modbus tables, writes no record without the data
// sub-process, logs a missing Lua sub-process once, idles without a slave,
// and never runs twice.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/ipc/robot_map.h"
#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "tests/clients/modbus_master.h"
#include "tests/harness/stdout_capture.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/core_rig.h"
#include "utils/json/project_structure.h"

using namespace std::chrono_literals;
using zelor::test::CoreRig;
using zelor::test::ModbusMaster;

namespace ZELOR_TEST_UNIT {

// One Modbus TCP slave per process, built and initialised on the first call and never deleted.
// Every test and every restart shares it.
ModbusSrv& startTcpSlave() {
  static ModbusSrv* slave = [] {
    auto* s = new ModbusSrv(stModbusConf{1, "tcp"});
    s->init();
    return s;
  }();
  return *slave;
}

// The search restarts one byte past each hit, so overlapping occurrences are counted too.
int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Threads of this process named like the snapshot thread.
int snapshotThreads() {
  int n = 0;
  // Each entry under /proc/self/task is one thread. Its comm file holds the thread name, compared
  // whole with DetectStates.
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "DetectStates") ++n;
  }
  closedir(dir);
  return n;
}

// The count once a joined thread has left the task list: the kernel lists a
// thread for a moment after its join has returned.
int settledThreads(int expected) {
  // Waits up to 2 s for the count to drop, then returns the real count, so a thread that lingers
  // still fails the caller's check.
  zelor::test::waitFor([&] { return snapshotThreads() <= expected; }, 2000ms);
  return snapshotThreads();
}

// An input register, rewritten by the robot-state thread meanwhile.
std::uint16_t input(int n) {
  // The robot-state thread writes these cells concurrently, so reads go through a relaxed
  // atomic_ref.
  auto* cell = reinterpret_cast<std::uint16_t*>(robotMap::instance().entry() + robot_map::inputRegister(n));
  return std::atomic_ref<std::uint16_t>(*cell).load(std::memory_order_relaxed);
}

// A plain write, used only before the thread is started.
void setInput(int n, std::uint16_t v) {
  std::memcpy(robotMap::instance().entry() + robot_map::inputRegister(n), &v, sizeof v);
}

// Every motor gets the same encoder bits and gear-box denominator.
st_structure structureWith(double bits, double den) {
  st_structure s{};
  for (st_motor& m : s.motors) {
    m.bitNum = bits;
    m.gearBoxDen = den;
  }
  return s;
}

TEST(DetectStates, PublishesJointsAndAlarmAfterItsFirstWaitAndWritesNoRecordWithoutTheDataSubProcess) {
  CoreRig rig;
  rig.registerCore();
  startTcpSlave();
  ModbusMaster master;
  ASSERT_TRUE(master.connected());
  // Register 999 is set to 7 so the test can see the record flag left alone; register 202 starts
  // at 0.
  setInput(999, 7);
  setInput(202, 0);
  st_structure structure = structureWith(17, 1);
  RobotStates states;
  zelor::test::StdoutCapture out;
  const auto startedAt = std::chrono::steady_clock::now();
  states.start(&startTcpSlave(), &structure, nullptr);
  states.GetJoint(0, 12.5f);
  states.GetRunSpeed(3, -4.0f);
  states.SetAlarm(0x33);
  const bool published = zelor::test::waitFor([] { return input(0) == 0x33; }, 20s);
  const auto publishedAfter = std::chrono::steady_clock::now() - startedAt;
  std::uint16_t regs[230] = {};
  const bool read =
      zelor::test::waitFor([&] { return master.readInputs(0, 230, regs) && modbus_get_float(regs + 228) == -4.0f; },
                           zelor::test::kEventDeadline);
  const std::uint16_t flag = input(999);
  states.SetAlarm(0);
  // Setting the alarm to 0 must reach register 0 too.
  const bool cleared = zelor::test::waitFor([] { return input(0) == 0; }, zelor::test::kEventDeadline);
  const bool scriptRunning = states.isScriptRunning();
  const auto stopAt = std::chrono::steady_clock::now();
  // Stop must return within 100 ms and leave no thread named DetectStates.
  states.stop();
  const auto stopTook = std::chrono::steady_clock::now() - stopAt;
  const int threadsLeft = snapshotThreads();
  const std::string printed = out.finish();
  // The missing sub-process 1 is logged exactly once over the whole run, as are the start and
  // loop-entry lines.
  EXPECT_EQ(countOf(printed, "Can't find ISubProcess:1\n"), 1) << printed;
  EXPECT_EQ(countOf(printed, "[CRTCL|"), 1) << "the core is there" << printed;
  EXPECT_EQ(countOf(printed, "[start], start\n"), 1) << printed;
  EXPECT_EQ(countOf(printed, "[DetectStatesLoop], into ...\n"), 1) << printed;
  ASSERT_TRUE(published);
  EXPECT_GE(publishedAfter, 9500ms) << "published before the first 10 s";
  ASSERT_TRUE(read);
  EXPECT_EQ(modbus_get_float(regs + 202), 12.5f);
  EXPECT_EQ(modbus_get_float(regs + 228), -4.0f);
  EXPECT_EQ(regs[0], 0x33);
  EXPECT_EQ(flag, 7) << "no data sub-process: the record and its flag stay";
  EXPECT_TRUE(cleared) << "the alarm code follows";
  EXPECT_FALSE(scriptRunning);
  EXPECT_LT(stopTook, 100ms);
  EXPECT_EQ(threadsLeft, 0);
}

// Registers 0 and 202 hold the sentinel 0xEEEE. For 11.5 s, sampled every 50 ms, neither may
// change, yet the thread still runs as one.
TEST(DetectStates, WithoutAModbusSlaveTheLoopOnlyIdles) {
  robotMap::instance();
  setInput(0, 0xEEEE);
  setInput(202, 0xEEEE);
  RobotStates states;
  zelor::test::StdoutCapture out;
  states.start(nullptr, nullptr, nullptr);
  states.SetAlarm(5);
  states.GetJoint(0, 1.0f);
  // Past the first 10 s, when a loop with a slave would publish.
  EXPECT_TRUE(zelor::test::staysFalse([] { return input(0) != 0xEEEE || input(202) != 0xEEEE; }, 11500ms, 50ms));
  const bool running = states.isRunning();
  const int threads = snapshotThreads();
  const std::uint16_t alarm = input(0);
  const std::uint16_t joint = input(202);
  states.stop();
  const std::string printed = out.finish();
  EXPECT_TRUE(running);
  EXPECT_EQ(threads, 1);
  EXPECT_EQ(alarm, 0xEEEE);
  EXPECT_EQ(joint, 0xEEEE);
  EXPECT_EQ(countOf(printed, "into ..."), 1) << printed;
  // With no slave, no sub-process lookup is made, so the missing-sub-process line never appears.
  EXPECT_EQ(countOf(printed, "Can't find ISubProcess"), 0) << "nothing is asked without a slave\n" << printed;
}

TEST(DetectStates, AStartRightAfterAStopLeavesOneThreadAndStopEndsTheFirstWait) {
  robotMap::instance();
  RobotStates states;
  std::vector<int> threads;
  zelor::test::StdoutCapture quiet;
  for (int round = 0; round < 3; ++round) {
    states.start(&startTcpSlave(), nullptr, nullptr);
    states.stop();
    states.start(&startTcpSlave(), nullptr, nullptr);
    threads.push_back(settledThreads(1));
  }
  states.start(nullptr, nullptr, nullptr);  // a start without a stop replaces the thread too
  threads.push_back(settledThreads(1));
  const auto stopAt = std::chrono::steady_clock::now();
  states.stop();
  const auto stopTook = std::chrono::steady_clock::now() - stopAt;
  threads.push_back(settledThreads(0));
  quiet.finish();
  // One entry per settled count: three rounds, the restart without a stop, then the final stop.
  EXPECT_EQ(threads, (std::vector<int>{1, 1, 1, 1, 0}));
  // A stop well under 100 ms shows it does not wait out the thread's first 10 s.
  EXPECT_LT(stopTook, 100ms) << "stop waited out the first 10 s";
  EXPECT_FALSE(states.isRunning());
}

TEST(DetectStates, ServoValuesScaleByEncoderBitsAndGearBox) {
  robotMap::instance();
  RobotStates states;
  st_structure structure = structureWith(17, 1);
  structure.motors[2].bitNum = 20;
  structure.motors[2].gearBoxDen = 2;
  {
    zelor::test::StdoutCapture quiet;
    // The capture has its own scope, so only the start's output is swallowed.
    states.start(nullptr, &structure, nullptr);
  }
  stModbusServo servo[4] = {{90.0f, 0.0f, 0.0f}, {}, {0.0f, 180.0f, 0.0f}, {}};
  // Motor 0 has 17 bits and gear denominator 1, so the call returns 2^17 = 131072. The first
  // value, 90, publishes as 90/360 × 131072 = 32768.
  EXPECT_EQ(states.GetServoStatus(0, servo, 2, 3, 1000), 131072.0);
  EXPECT_EQ(states.servoValues(0).first, 32768.0f);
  EXPECT_FLOAT_EQ(states.servoValues(0).third, 0.006f);
  // Motor 2 has 20 bits and denominator 2, giving 2^20 × 2 = 2097152. Its second value, 180,
  // becomes 180/360 × 2097152 = 1048576.
  EXPECT_EQ(states.GetServoStatus(2, servo, 0, 0, 1), 2097152.0);
  EXPECT_EQ(states.servoValues(2).second, 1048576.0f);
  EXPECT_EQ(states.GetServoStatus(1, servo, 1, 1, 0), 131072.0);
  EXPECT_EQ(states.servoValues(1).third, 0.0f) << "a zero divisor publishes 0, not infinity";
  // Index 4, index -1 and a null servo array each return 0.
  EXPECT_EQ(states.GetServoStatus(4, servo, 1, 1, 1), 0.0);
  EXPECT_EQ(states.GetServoStatus(-1, servo, 1, 1, 1), 0.0);
  EXPECT_EQ(states.GetServoStatus(0, nullptr, 1, 1, 1), 0.0);
  states.stop();
}

}  // namespace ZELOR_TEST_UNIT
