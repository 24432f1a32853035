/*
 * Builds and restarts the process's remote control. ReInit ends the previous threads by clearing
 * running_ and bumping generation_, rebuilds the input and output channels from the settings
 * files, and hands them to the capture manager and the status-output manager. It then starts a
 * main thread, only when the remote-mode word is nonzero, and always starts a status thread. Input
 * channels write the request words of this object, and the status thread copies robot state from
 * the shared status memory into the status words that output channels read. Each thread clears its
 * in-loop flag on leaving, and ReInit polls those flags before rebuilding.
 */
#include "modules/remote_control/remote_ctl.h"

#include <memory>
#include <thread>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/thread/sched_policy.h"
#include "lib/common/thread/zelor_sleep.h"
#include "modules/module_log.h"
#include "modules/remote_control/capture_manager.h"
#include "modules/remote_control/status_output_manager.h"

namespace {
// kMs is one millisecond in the microseconds passed to zelor_usleep, so kPeriodUs is 4000, a 4 ms
// status period.
constexpr long kMs = 1000;
constexpr long kPeriodUs = 4 * kMs;
// How long ReInit waits for the previous threads to leave their loops.
constexpr int kLeavePolls = 100;
}  // namespace

remoteCtl& remoteCtl::instance() {
  // Never destroyed: its detached threads may outlive static destruction.
  static remoteCtl* ctl = new remoteCtl();
  return *ctl;
}

// The default alarm source returns 0, so until setAlarmSource is called, requestContinue still
// posts a continue while an error or warning is set.
remoteCtl::remoteCtl() : alarmSource_([] { return 0; }) {
  setDefaults();
  resetInputConfigs();
}

void remoteCtl::setDefaults() {
  for (int i = 0; i < kInputCount; ++i) {
    ioIn[i] = 0;
  }
  // Default coil number of each input, indexed by the Input enum.
  coils[kStart] = 0;
  coils[kPause] = 1;
  coils[kContinue] = 2;
  coils[kStop] = 3;
  coils[kEmergencyStop] = 4;
  coils[kClearAlarm] = 5;
  coils[kPowerOn] = 6;
  for (int i = 0; i < kOutputCount; ++i) {
    ioOut[i] = 0;
    // -1 leaves an output without a default input bit; only the four set below get one.
    inBits[i] = -1;
  }
  inBits[kReadyOut] = 1;
  inBits[kPauseOut] = 2;
  inBits[kRunOut] = 3;
  inBits[kAlarmOut] = 4;
  triggerMode_ = CaptureRaising;
}

void remoteCtl::resetInputConfigs() {
  std::int32_t* targets[kInputCount] = {
      &inIsRequestRobotClearErr, &inIsRequestScriptRun, &inIsRequestScriptPause, &inIsRequestScriptContinue,
      &inIsRequestScriptStop, nullptr, &inIsRequestPowerOn};
  for (int i = 0; i < kInputCount; ++i) {
    inputs_[i] = inputChannelCfg{};
    inputs_[i].dst = targets[i];
    inputs_[i].trueVal = 1;
    inputs_[i].highLevel = 1;
    // Power-on starts with lastVal 0; every other input starts with -1.
    inputs_[i].lastVal = i == kPowerOn ? 0 : -1;
  }
  inputs_[kEmergencyStop].dst =
      reinterpret_cast<std::int32_t*>(robotMap::instance().entry() + robot_map::kEStopRequest);
}

bool remoteCtl::keepRunning(unsigned generation) const {
  return running_.load() != 0 && generation_.load() == generation;
}

int remoteCtl::ReInit(RunningProgram program) {
  // Serialises reconfigurations, so two callers never rebuild the channels or start threads at the
  // same time.
  std::lock_guard<std::mutex> lock(reInitMutex_);
  robotMap& map = robotMap::instance();

  // 1. End the previous threads and, for a new selection, stop whatever
  // script runs and the queue with it.
  running_ = 0;
  // The new generation is taken before waiting, so old threads fail keepRunning even inside a
  // waitWhile poll and leave promptly.
  const unsigned generation = ++generation_;
  if (program == RunningProgram::kStop) {
    map.storeWord(robot_map::kStopRequest, 1);
    map.storeWord(robot_map::kStopClearQueueRequest, 1);
  } else {
    MODULE_LOG(kInfo, "remote control reconfigured, the running program and queue left as they are");
  }
  ZelorSleep::zelor_usleep(10 * kMs);
  // Up to 100 further polls of 10 ms each, about one second, until both in-loop flags are false.
  for (int i = 0; i < kLeavePolls && (mainInLoop_.load() || statusInLoop_.load()); ++i) {
    ZelorSleep::zelor_usleep(10 * kMs);
  }
  // Reconfiguration continues anyway. A late old thread still exits at its next keepRunning check,
  // because its generation no longer matches.
  if (mainInLoop_.load() || statusInLoop_.load()) {
    MODULE_LOG(kError, "previous remote control threads still running");
  }

  // 2. Forget the channels.
  outputs_.clear();
  resetInputConfigs();

  // 3. Load, rebuild the inputs and the outputs.
  loadConfigFiles();
  ZelorSleep::zelor_usleep(100 * kMs);
  transformConfigs();
  ReInitMonitor();
  ZelorSleep::zelor_usleep(100 * kMs);
  ReInitOutPut();
  ZelorSleep::zelor_usleep(100 * kMs);
  // Set only after both managers hold the new channels, so new threads never poll a half-built
  // set.
  running_ = 1;

  // 4. Start the threads.
  if (map.loadWord(robot_map::kRemoteMode) != 0) {
    // The flag is raised before the thread exists, so a ReInit that follows at once waits for it
    // even if the thread has not yet run.
    mainInLoop_ = true;
    std::thread main(RemoteControlMainProcess, this, generation);
    SetSchedPolicy(main, "remoteCtl", 1, 10);
    main.detach();
  }
  ZelorSleep::zelor_usleep(10 * kMs);
  statusInLoop_ = true;
  std::thread status(StatusOutputProcess, this, generation);
  SetSchedPolicy(status, "statusOutput", 1, 10);
  status.detach();
  ZelorSleep::zelor_usleep(10 * kMs);
  ZelorSleep::zelor_usleep(100 * kMs);
  return 0;
}

void remoteCtl::ReInitMonitor() {
  CaptureManager& manager = CaptureManager::instance();
  manager.reInit();
  // The manager is reset even with remote mode off, which drops any previously registered inputs;
  // when the mode word is 0, no inputs are registered.
  if (robotMap::instance().loadWord(robot_map::kRemoteMode) == 0) return;
  for (const inputChannelCfg& cfg : inputs_) {
    manager.regsiterOneChannel(std::make_shared<CaptureOneChannel>(&cfg));
  }
}

void remoteCtl::ReInitOutPut() {
  statusOutPutManager& manager = statusOutPutManager::instance();
  manager.reInit();
  for (const tagoutputChannelCfg& cfg : outputs_) {
    manager.registOutput(std::make_shared<statusOutput>(&cfg));
  }
}

void remoteCtl::refreshStatus() {
  const robotMap& map = robotMap::instance();
  // Script status 1 means running and 2 means paused. Ready is 1 only when none of pause, run,
  // alarm, warning or disabled holds; for example, status 0 with no error, no warning and enabled
  // gives ready 1, and status 2 gives pause 1 and ready 0.
  const std::int32_t state = map.loadWord(robot_map::kScriptStatus);
  const std::int32_t pause = state == 2 ? 1 : 0;
  const std::int32_t run = state == 1 ? 1 : 0;
  const std::int32_t alarm = map.loadWord(robot_map::kIsErr) != 0 ? 1 : 0;
  const std::int32_t warning = map.loadWord(robot_map::kIsWarn) != 0 ? 1 : 0;
  const bool disabled = map.loadWord(robot_map::kIsDisabled) != 0;
  // Atomic stores, because the output channels read these words from another thread.
  __atomic_store_n(&pauseStatus, pause, __ATOMIC_RELAXED);
  __atomic_store_n(&runStatus, run, __ATOMIC_RELAXED);
  __atomic_store_n(&alarmStatus, alarm, __ATOMIC_RELAXED);
  __atomic_store_n(&warningStatus, warning, __ATOMIC_RELAXED);
  __atomic_store_n(&remoteStatus, map.loadWord(robot_map::kRemoteMode) != 0 ? 1 : 0, __ATOMIC_RELAXED);
  const bool ready = !(pause || run || alarm || warning || disabled);
  __atomic_store_n(&readyStatus, ready ? 1 : 0, __ATOMIC_RELAXED);
}

void remoteCtl::StatusOutputProcess(remoteCtl* self, unsigned generation) {
  ZelorSleep::zelor_usleep(100 * kMs);
  while (self->keepRunning(generation)) {
    self->refreshStatus();
    ZelorSleep::zelor_usleep(kPeriodUs);
  }
  // Lets ReInit's wait see that this thread has left its loop.
  self->statusInLoop_ = false;
}
