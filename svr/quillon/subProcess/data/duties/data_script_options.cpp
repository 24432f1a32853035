// Script options of the timers and remote control: pause and resume on
// request, the input-driven safe pause, and the work-time counters.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "install_paths.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/duties/work_time.h"

namespace {

constexpr int kScriptRunning = 1;
constexpr int kScriptPaused = 2;

}  // namespace

int DataSubProcess::suspendOpt() {
  robotMap& map = robotMap::instance();
  if (lastDebuggerCommand() != "run" && map.loadWord(robot_map::kScriptStatus) != kScriptRunning) return 0;
  setLastDebuggerCommand("suspend");
  map.storeWord(robot_map::kScriptStatus, kScriptPaused);
  if (Packet* reply = alloc_SetQueuedCmdStopExec()) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetQueuedCmdStopExec() error");
  }
  return 0;
}

int DataSubProcess::runOpt(std::uint8_t& flag) {
  robotMap& map = robotMap::instance();
  if (flag == 0) return 0;
  if (lastDebuggerCommand() != "suspend" && map.loadWord(robot_map::kScriptStatus) != kScriptPaused) return 0;
  flag = 0;
  setLastDebuggerCommand("run");
  map.storeWord(robot_map::kScriptStatus, kScriptRunning);
  if (Packet* reply = alloc_SetQueuedCmdStartExec()) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetQueuedCmdStartExec() error");
  }
  return 0;
}

// Both act only while controlSource_ is set, which nothing sets.
int DataSubProcess::pauseScriptOpt(std::uint8_t& paused, std::uint8_t& requested, std::uint8_t& second,
                                   std::uint8_t&, std::uint8_t& statusSet, int outFirst, int outSecond,
                                   const char* mode, const char* name) {
  if (controlSource_ == 0) return 0;
  requested = 0;
  second = 0;
  paused = 1;
  DATA_LOG(kInfo, " >>>>>>safe pause Run Script : {} >>>>>> \n", name != nullptr ? name : "");
  pauseRunScript();
  outputIOStatus(this, outFirst, 0, mode);
  outputIOStatus(this, outSecond, 1, mode);
  statusSet = 1;
  return 0;
}

int DataSubProcess::continueScriptOpt(std::uint8_t& paused, std::uint8_t&, std::uint8_t&, std::uint8_t&,
                                      std::uint8_t&, int outFirst, int, const char* mode, const char* name) {
  if (controlSource_ == 0 || paused == 0) return 0;
  DATA_LOG(kInfo, " >>>>>>safe continue Run Script : {} >>>>>> \n", name != nullptr ? name : "");
  continueRunScript();
  paused = 0;
  outputIOStatus(this, outFirst, 0, mode);
  return 0;
}

int DataSubProcess::workTimeSave() {
  std::lock_guard<std::mutex> lock(workTimeMutex_);
  const std::time_t now = std::time(nullptr);
  std::time_t enabledFrom = enableTime_.load();
  const bool enabled = switchState_.load() == kSwitchEnabled;
  std::int32_t totals[2] = {std::atomic_ref<std::int32_t>(runTime_[0]).load(),
                            std::atomic_ref<std::int32_t>(runTime_[1]).load()};
  std::time_t start = std::atomic_ref<std::time_t>(startTime_).load();
  const bool written = work_time::save(std::string(zelor::paths::kRoot) + "/runTimeInfo.bin", totals, start,
                                       enabled ? &enabledFrom : nullptr, now);
  std::atomic_ref<std::int32_t>(runTime_[0]).store(totals[0]);
  std::atomic_ref<std::int32_t>(runTime_[1]).store(totals[1]);
  std::atomic_ref<std::time_t>(startTime_).store(start);
  if (enabled) enableTime_ = enabledFrom;
  DATA_LOG(kInfo, "{}", work_time::powerOnText(totals[0]));
  if (!written) DATA_LOG(kError, "runTimeInfo.bin not written");
  return written ? 0 : -1;
}

void DataSubProcess::shiftWorkClock(std::time_t shift) {
  std::lock_guard<std::mutex> lock(workTimeMutex_);
  std::atomic_ref<std::time_t>(startTime_).fetch_add(shift);
  std::time_t enabled = enableTime_.load();
  while (enabled != 0 && !enableTime_.compare_exchange_weak(enabled, enabled + shift)) {
  }
}

void DataSubProcess::resetWorkTime(std::time_t now) {
  std::lock_guard<std::mutex> lock(workTimeMutex_);
  std::atomic_ref<std::int32_t>(runTime_[0]).store(0);
  std::atomic_ref<std::int32_t>(runTime_[1]).store(0);
  std::atomic_ref<std::time_t>(startTime_).store(now);
  // A start time only while the enabled span is being counted.
  std::time_t enabled = enableTime_.load();
  while (enabled != 0 && !enableTime_.compare_exchange_weak(enabled, now)) {
  }
}

DataSubProcess::WorkTimes DataSubProcess::workTimes(std::time_t now) {
  WorkTimes times{};
  times.powerOn = std::atomic_ref<std::int32_t>(runTime_[0]).load() +
                  static_cast<std::int32_t>(now - std::atomic_ref<std::time_t>(startTime_).load());
  times.enabled = std::atomic_ref<std::int32_t>(runTime_[1]).load();
  const std::time_t enabledFrom = enableTime_.load();
  if (switchState() == kSwitchEnabled && enabledFrom > 0) times.enabled += static_cast<std::int32_t>(now - enabledFrom);
  return times;
}
