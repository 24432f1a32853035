// The data sub-process's side of the settings routes' needs (settings_needs.h).
#include <atomic>
#include <ctime>
#include <mutex>
#include <string>

#include "svr/quillon/subProcess/data/data_sub_process.h"

// Reads driverLevel_ only after driverParamCal(this) has run, loads the reader's driver data for
// that level and raises driverChanged_. The level it read is the one returned, so the caller logs
// the level that was loaded.
int DataSubProcess::reloadDriverSet() {
  driverParamCal(this);
  const int level = driverLevel_.load();
  jsonReader.st_driver_load(level);
  driverChanged_ = 1;
  return level;
}

void DataSubProcess::chooseDriverSet(int index) { userDriverSet_ = index; }

const QString& DataSubProcess::version() const { return version_; }

// compare_exchange_strong stores `to` only while the state still equals `from`, and switchChanged_
// is raised only on a real turn. For example, an enable request while already enabled tries
// disabled→enabled, fails and returns false.
bool DataSubProcess::turnSwitch(int from, int to) {
  if (!switchState_.compare_exchange_strong(from, to)) return false;
  switchChanged_ = 1;
  return true;
}

void DataSubProcess::noteCollisionReset() { isResetCollision_ = 1; }

int DataSubProcess::driverLevel() const { return driverLevel_.load(); }

// Moves the power-on start and any open enabled start by the same seconds, so a clock set forward
// by 3600 s adds no hour to workTimes. workTimeMutex_ keeps this from interleaving with
// resetWorkTime.
void DataSubProcess::shiftWorkClock(std::time_t shift) {
  std::lock_guard<std::mutex> lock(workTimeMutex_);
  std::atomic_ref<std::time_t>(startTime_).fetch_add(shift);
  std::time_t enabled = enableTime_.load();
  // Zero means no enabled span is open, and it stays zero. The weak CAS reloads `enabled` and
  // retries if another thread changed it meanwhile.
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

// Adds the open spans to the stored totals. For example, runTime_[0] = 100 with startTime_ = now -
// 20 gives powerOn 120. The enabled span is counted only while the switch is enabled and a start
// is set.
DataSubProcess::WorkTimes DataSubProcess::workTimes(std::time_t now) {
  WorkTimes times{};
  times.powerOn = std::atomic_ref<std::int32_t>(runTime_[0]).load() +
                  static_cast<std::int32_t>(now - std::atomic_ref<std::time_t>(startTime_).load());
  times.enabled = std::atomic_ref<std::int32_t>(runTime_[1]).load();
  const std::time_t enabledFrom = enableTime_.load();
  if (switchState() == kSwitchEnabled && enabledFrom > 0) times.enabled += static_cast<std::int32_t>(now - enabledFrom);
  return times;
}
