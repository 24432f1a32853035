/*
 * Runs the RobotStates state-detection thread. start resets the snapshot and launches
 * DetectStatesLoop; stop and the destructor end it through endThread. After a first 10 s wait the
 * loop, about every 3.9 ms, asks two sub-processes whether a script runs, publishes joints,
 * speeds, servo values and the alarm into the Modbus slave, refreshes the HMI coordinate, and
 * rewrites the shared real-time record. Waits go through a condition variable, so a stop request
 * ends any sleep at once.
 */
#include <pthread.h>

#include <atomic>
#include <cstdio>

#include "lib/common/ipc/robot_map.h"
#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/robot_states/robot_data_source.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/business/hmi_server.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/factory_access.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstWait = 10s;
constexpr auto kNoSlaveWait = 1s;
constexpr auto kPeriod = 3900us;

// Null when the sub-process is absent or does not provide a robot data source.
AxesGroupRef* robotDataOf(ISubProcess* data) {
  const auto* source = dynamic_cast<const RobotDataSource*>(data);
  return source != nullptr ? source->robotData() : nullptr;
}

}  // namespace

RobotStates::~RobotStates() { stop(); }

// startMutex_ is held for the whole call, so a concurrent stop cannot join a half-started thread.
// The old thread is ended before any field it reads is reset.
void RobotStates::start(ModbusSrv* modbus, st_structure* structure, AxesGroupRef* ref) {
  std::printf("[%s], start\n", __func__);
  std::lock_guard<std::mutex> lock(startMutex_);
  endThread();
  Init();
  for (int j = 0; j < kJoints; ++j) {
    joints_[j] = 0.0f;
    speeds_[j] = 0.0f;
    for (auto& v : servo_[j]) v = 0.0f;
  }
  modbus_ = modbus;
  structure_ = structure;
  axesRef_ = ref;
  // Clears the once-only absence log, so a new run reports missing sub-processes again.
  missing_.reset();
  {
    std::lock_guard<std::mutex> sleepLock(sleepMutex_);
    stopRequested_ = false;
  }
  running_ = 1;
  thread_ = std::thread(&RobotStates::DetectStatesLoop, this);
  pthread_setname_np(thread_.native_handle(), "DetectStates");
}

void RobotStates::stop() {
  std::lock_guard<std::mutex> lock(startMutex_);
  endThread();
}

// stopRequested_ is set under the sleep mutex before notifying, so a loop that is waiting, or
// about to wait, in sleepFor sees it and returns false.
void RobotStates::endThread() {
  running_ = 0;
  {
    std::lock_guard<std::mutex> sleepLock(sleepMutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The slave belongs to the data sub-process, which deletes it after the
  // stop: nothing here may keep it.
  modbus_ = nullptr;
}

// True when the whole duration passed; false when stop was requested, including a request made
// before the wait began.
bool RobotStates::sleepFor(std::chrono::microseconds d) {
  std::unique_lock<std::mutex> lock(sleepMutex_);
  return !wake_.wait_for(lock, d, [this] { return stopRequested_; });
}

void RobotStates::GetJoint(int j, float value) {
  if (j >= 0 && j < kJoints) joints_[j] = value;
}

void RobotStates::GetRunSpeed(int j, float value) {
  if (j >= 0 && j < kJoints) speeds_[j] = value;
}

float RobotStates::joint(int j) const { return j >= 0 && j < kJoints ? joints_[j].load() : 0.0f; }

float RobotStates::runSpeed(int j) const { return j >= 0 && j < kJoints ? speeds_[j].load() : 0.0f; }

stModbusServo RobotStates::servoValues(int j) const {
  if (j < 0 || j >= kJoints) return {};
  return {servo_[j][0].load(), servo_[j][1].load(), servo_[j][2].load()};
}

int RobotStates::askLuaState() {
  // Gives 0 when the sub-process looked up as kind 1 is missing; that absence is logged once until
  // it reappears or start resets the log.
  ISubProcess* lua = missing_.find(subProcessFactory(), 1);
  return lua != nullptr ? lua_calls::runStatus(*lua) : 0;
}

std::uint8_t RobotStates::askStopStatus() {
  ISubProcess* core = missing_.find(subProcessFactory(), 0);
  return core != nullptr ? kernel_images::stopStatus(*core) : 0;
}

// Values are first copied into local arrays so that each Modbus record call receives a whole
// array.
void RobotStates::publishToModbus(ModbusSrv& modbus) {
  float joints[kJoints];
  float speeds[kJoints];
  stModbusServo servo[kJoints];
  for (int j = 0; j < kJoints; ++j) {
    joints[j] = joints_[j];
    speeds[j] = speeds_[j];
    servo[j] = servoValues(j);
  }
  modbus.RecordAllJointPostion(joints);
  modbus.RecordRunSpeed(speeds);
  modbus.RecordServoInfo(servo);
  modbus.RecordAlarm(GetAlarm());
}

// The record is written only while the data sub-process holds the host's
// record; the flag guards the rewrite for readers in other processes.
void RobotStates::updateRecordFromData(ISubProcess* data) {
  AxesGroupRef* dataRef = robotDataOf(data);
  if (dataRef == nullptr) return;
  // When start was given a null ref, the data sub-process's record is adopted on first use and
  // kept afterwards.
  if (axesRef_.load() == nullptr) axesRef_ = dataRef;
  // Looked up once per process and reused by every later call.
  static RealTimeData_t* const rec = robotMap::instance().record();
  static std::uint16_t* const valid = robotMap::instance().recordValid();
  std::atomic_ref<std::uint16_t> flag(*valid);
  // The flag is 0 while the record is rewritten and 1 afterwards, so a reader that sees 0 knows
  // the record is mid-update.
  flag.store(0, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_release);
  UpdateRtStatus(axesRef_.load(), rec);
  flag.store(1, std::memory_order_seq_cst);
}

void RobotStates::DetectStatesLoop() {
  // A stop during the first wait ends the thread before anything is published.
  if (!sleepFor(kFirstWait)) return;
  std::printf("[%s], into ...\n", __func__);
  std::fflush(stdout);
  ISubProcess* data = nullptr;
  while (running_.load() != 0) {
    ModbusSrv* modbus = modbus_.load();
    // Without a slave the loop polls once a second until one is set or stop is asked.
    if (modbus == nullptr) {
      if (!sleepFor(kNoSlaveWait)) break;
      continue;
    }
    const int lua = askLuaState();
    const std::uint8_t stopStatus = askStopStatus();
    // A script counts as running only when Lua reports a non-zero state and the core's stop status
    // is 0.
    scriptRunning_ = (lua != 0 && stopStatus == 0) ? 1 : 0;
    publishToModbus(*modbus);
    zelor::modules::service::HmiServer::Instance().UpdateCurrentCoord();
    // Looked up on each pass until found, then kept for the rest of the thread's life.
    if (data == nullptr) data = subProcessFactory().getInterface(ISubProcess::DATA);
    if (data != nullptr) updateRecordFromData(data);
    if (!sleepFor(kPeriod)) break;
  }
}
