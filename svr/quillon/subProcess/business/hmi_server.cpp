/*
 * Runs the operator panel's thread lifecycle and its jog-mode state machine. Start records the
 * Modbus slave and the data sub-process, then launches detached Proc, ProcIO and JogWatch threads
 * tagged with a new generation. Each thread stores that generation in threadGeneration_ and loops
 * while alive() sees running_ set and its generation still current. Stop clears running_ and waits
 * on lifeCond_ until every thread has called leaveLoop and loops_ is back to 0. Proc enters, ticks
 * and leaves jog mode from the registers, and JogWatch stops a jog whose key writer vanished,
 * passing the result back through jogHeld_ and jogDropped_.
 */
#include <pthread.h>

#include "svr/quillon/subProcess/business/hmi_server.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/subProcess/business/hmi_log.h"
#include "svr/quillon/subProcess/business/hmi_registers.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace zelor::modules::service {

namespace {

// This is Stop's first, bounded wait; after it, Stop logs and then waits without a limit.
constexpr auto kStopWait = std::chrono::seconds(2);
// Proc polls at this interval while jog mode is off, and at kTickMs while it is on.
constexpr int kIdleMs = 1000;
constexpr int kTickMs = 200;
// The deadman looks this often.
constexpr int kWatchMs = 20;

}  // namespace

thread_local unsigned HmiServer::threadGeneration_ = 0;

HmiServer& HmiServer::Instance() {
  // Never destroyed: detached threads may still look at it while the
  // process ends.
  static HmiServer* const instance = new HmiServer();
  return *instance;
}

HmiServer::HmiServer() {
  std::string mode;
  reader_.get_remotectrl_conf(projectName_, mode);
}

void HmiServer::Start(ModbusSrv* modbus, DataSubProcess* data) {
  std::lock_guard<std::mutex> lock(lifeMutex_);
  modbus_ = modbus;
  data_ = data;
  // The jog key's presser is the master the jog's deadman watches.
  if (modbus != nullptr) {
    // The watched range runs from the first positive key to the last axis's negative key, which
    // lies 2*(kJogAxes-1) registers after kJogNegativeFirst. It is set on every Start, even when
    // the threads already run.
    modbus->watchHoldingWrites(hmi_reg::kJogPositiveFirst, hmi_reg::kJogNegativeFirst + 2 * (hmi_reg::kJogAxes - 1));
  }
  // A repeated Start only swaps the pointers and the watch; it never starts a second set of
  // threads.
  if (running_.load() != 0) return;
  inJogMode_ = false;
  jogging_ = false;
  ready_ = false;
  started_ = false;
  jogCmd_ = 0;
  running_ = 1;
  // A new generation makes a thread from an earlier start fail alive() and leave its loop.
  ++generation_;
  jogHeld_ = false;
  jogDropped_ = false;
  for (bool& armed : armed_) armed = false;
  // loops_ is counted before the threads exist, so Stop cannot see 0 before they have entered
  // their loops.
  loops_ += 3;
  std::thread(&HmiServer::Proc, this, generation_).detach();
  std::thread(&HmiServer::ProcIO, this, generation_).detach();
  std::thread(&HmiServer::JogWatch, this, generation_).detach();
}

void HmiServer::Stop() {
  std::unique_lock<std::mutex> lock(lifeMutex_);
  running_ = 0;
  lifeCond_.notify_all();
  // With the predicate, wait_for returns false only when the 2 s pass while loops_ is still above
  // 0.
  if (!lifeCond_.wait_for(lock, kStopWait, [this] { return loops_ == 0; })) {
    HMI_SAY("[HmiServer::Stop] %d panel loop(s) still busy\n", loops_);
    // A busy loop may hold the slave, which the data sub-process deletes
    // once this returns: its end is waited for, however long it takes.
    lifeCond_.wait(lock, [this] { return loops_ == 0; });
  }
  // The pointers are cleared only after every loop has left, which the waits above guarantee.
  modbus_ = nullptr;
  data_ = nullptr;
}

bool HmiServer::alive() {
  // Once stopped, this answers without taking the mutex.
  if (running_.load() == 0) return false;
  std::lock_guard<std::mutex> lock(lifeMutex_);
  return generation_ == threadGeneration_;
}

bool HmiServer::pause(int ms) {
  std::unique_lock<std::mutex> lock(lifeMutex_);
  // Stop's notify_all wakes the sleep early; a newer generation from a later Start is only noticed
  // when the sleep times out, because Start does not notify.
  lifeCond_.wait_for(lock, std::chrono::milliseconds(ms),
                     [this] { return running_.load() == 0 || generation_ != threadGeneration_; });
  return running_.load() != 0 && generation_ == threadGeneration_;
}

void HmiServer::leaveLoop() {
  std::lock_guard<std::mutex> lock(lifeMutex_);
  // This must be each thread's last step; the notify lets Stop re-check loops_.
  --loops_;
  lifeCond_.notify_all();
}

int HmiServer::processTranslate(Packet* packet) {
  CoreSubProcess* core = coreSubProcess();
  if (core == nullptr) return 0;
  return core->exchangeBuilt(packet);
}

int HmiServer::readReg(int n) {
  ModbusSrv* modbus = modbus_.load();
  std::uint16_t value = 0;
  // ReadHoldRegs reports bytes read, 2 for one register, so a failed read and a real 0 both give
  // 0.
  if (modbus == nullptr || modbus->ReadHoldRegs(n, 1, &value) != 2) return 0;
  return value;
}

float HmiServer::readFloat(int n) {
  ModbusSrv* modbus = modbus_.load();
  float value = 0.0f;
  // This float read reports success as 0, unlike the byte count of ReadHoldRegs.
  if (modbus == nullptr || modbus->ReadHoldReg(n, &value) != 0) return 0.0f;
  return value;
}

void HmiServer::writeReg(int n, int value) {
  ModbusSrv* modbus = modbus_.load();
  // The value is truncated to 16 bits, so -1 is written as 65535.
  const auto word = static_cast<std::uint16_t>(value);
  if (modbus != nullptr) modbus->WriteHoldReg(n, &word);
}

void HmiServer::writeFloat(int n, float value) {
  ModbusSrv* modbus = modbus_.load();
  if (modbus != nullptr) modbus->WriteHoldReg(n, &value);
}

int HmiServer::IsClearAlarm() {
  if (running_.load() == 0) return 0;
  return readReg(hmi_reg::kClearAlarmRequest) != 0 ? 1 : 0;
}

void HmiServer::Proc(unsigned generation) {
  // The generation is set before the first alive(), which compares against it.
  threadGeneration_ = generation;
  pthread_setname_np(pthread_self(), "HmiProc");
  while (alive()) {
    if (!inJogMode_.load()) {
      if (readReg(hmi_reg::kJogMode) == 0) {
        pause(kIdleMs);
        continue;
      }
      HMI_SAY("robot is switched to jog mode !\n");
      enterJogMode();
      // The loop goes back through alive() before the first tick, so a Stop that came during entry
      // is seen.
      continue;
    }
    jogModeTick();
    pause(kTickMs);
  }
  // A jog must not outlive the panel that started it.
  if (jogging_ || jogHeld_.load()) stopJog(-1, 0, 0);
  leaveLoop();
}

void HmiServer::JogWatch(unsigned generation) {
  threadGeneration_ = generation;
  pthread_setname_np(pthread_self(), "HmiJogWatch");
  // Its own thread: a run-to or an enable that holds Proc never holds the stop.
  while (alive()) {
    const char* why = nullptr;
    if (jogHeld_.load() && !holderPresent(jogHolder_.load(), &why)) {
      // starts is captured before the stop is sent, so a start that Proc sends meanwhile is not
      // mistaken for the stopped jog.
      const std::uint64_t starts = jogStarts_.load();
      const tagJOGCmd stop{jogIsJoint_.load(), 0};
      if (Packet* reply = alloc_SetJOGCmd(&stop, 0)) {
        freePluginPacket(reply);
        // For example, if starts is 5 and Proc sends start 6 after this check, the re-check below
        // sees 6 and sets jogHeld_ again.
        if (jogStarts_.load() == starts) {
          jogHeld_ = false;
          if (jogStarts_.load() != starts) jogHeld_ = true;
        }
        // This is set whenever the stop got a reply, so that Proc brings its own jog state in
        // line.
        jogDropped_ = true;
        HMI_SAY("[HmiServer::JogWatch] the master that pressed the key %s, jog is stop !!!\n", why);
      } else {
        HMI_SAY("[HmiServer::JogWatch] the master that pressed the key %s, alloc_SetJOGCmd(stop) error\n", why);
      }
    }
    pause(kWatchMs);
  }
  leaveLoop();
}

bool HmiServer::holderPresent(std::uint64_t holder, const char** why) {
  const char* unused = nullptr;
  // Binding to a dummy lets the body set reason even when the caller passed no why.
  const char*& reason = why != nullptr ? *why : unused;
  ModbusSrv* modbus = modbus_.load();
  if (modbus == nullptr) {
    reason = "has no slave";
    return false;
  }
  const ModbusSrv::KeyWriter writer = modbus->master(holder);
  // A holder of 0 means no master has been recorded as pressing the key.
  if (holder == 0 || !writer.open) {
    reason = "is gone";
    return false;
  }
  // A holder counts as silent when its last write is older than kKeyWriterSilence.
  if (ModbusSrv::Clock::now() - writer.heard > ModbusSrv::kKeyWriterSilence) {
    reason = "is silent";
    return false;
  }
  return true;
}

void HmiServer::enterJogMode() {
  // A key already held when jog mode begins is no press.
  for (bool& armed : armed_) armed = false;
  InitJogMode();
  UpdateTeachPoint();
  // The ack register tells the panel that jog mode was taken.
  writeReg(hmi_reg::kJogModeAck, 1);
  DataSubProcess* server = data();
  // The enable register mirrors the switch only when the switch is enabled; otherwise it is left
  // as it is.
  if (server != nullptr && server->switchState() == DataSubProcess::kSwitchEnabled) writeReg(hmi_reg::kJogEnable, 1);
  // This is set last, so Proc ticks only once entry has finished.
  inJogMode_ = true;
}

void HmiServer::leaveJogMode() {
  HMI_SAY("robot is exit jog mode !\n");
  // A stop is sent both for a running jog and for a start that may still be in flight.
  if (jogging_ || jogHeld_.load()) {
    sendJogStop();
    HMI_SAY("quit jog mode, stop jog.\n");
  }
  disarmHeldKeys();
  jogging_ = false;
  ready_ = false;
  started_ = false;
  jogCmd_ = 0;
  if (DataSubProcess* server = data()) server->UpdateEnable(0);
  writeReg(hmi_reg::kJogModeAck, 0);
  writeReg(hmi_reg::kJogEnable, 0);
  HMI_SAY("quit jog mode ...\n");
  inJogMode_ = false;
}

void HmiServer::jogModeTick() {
  DataSubProcess* server = data();
  if (server == nullptr) return;
  // In automatic control the tick only mirrors the enable state and reads the keys. Held keys are
  // disarmed so that a return to manual does not start a jog from a key already down, and the
  // jog-mode register is not checked here.
  if (server->controlType() == DataSubProcess::kControlAuto) {
    writeReg(hmi_reg::kJogEnable, server->switchState() == DataSubProcess::kSwitchEnabled ? 1 : 0);
    readKeys();
    disarmHeldKeys();
    return;
  }
  if (readReg(hmi_reg::kJogMode) == 0) {
    leaveJogMode();
    return;
  }
  // Each request is a handshake: the panel sets its register, the tick acts on it and then writes
  // 0 back.
  if (readReg(hmi_reg::kApplyRequest) != 0) {
    SetParamsRegs();
    writeReg(hmi_reg::kApplyRequest, 0);
  }
  IsJog();
  if (readReg(hmi_reg::kSaveRequest) != 0) {
    IsUpdatePoint();
    writeReg(hmi_reg::kSaveRequest, 0);
  }
  if (readReg(hmi_reg::kOverwriteRequest) != 0) {
    HMI_SAY("is cover point !!!\n");
    // The pose is first written into the point's registers, and then every point is saved to the
    // file.
    CoverPoint();
    IsUpdatePoint();
    writeReg(hmi_reg::kOverwriteRequest, 0);
  }
  if (readReg(hmi_reg::kRunToRequest) != 0) {
    HMI_SAY("is run to !!!\n");
    // Runto can hold this tick for a whole move, which is why JogWatch runs on its own thread.
    Runto();
    writeReg(hmi_reg::kRunToRequest, 0);
  }
}

}  // namespace zelor::modules::service
