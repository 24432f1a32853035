// The data sub-process's side of the system routes' needs (system_needs.h), with
// data_set_net.cpp.
#include <atomic>
#include <ctime>
#include <mutex>
#include <string>

#include "install_paths.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/duties/work_time.h"

void DataSubProcess::setFirmwareUpdating(bool on) { safety_.setFirmwareUpdating(on); }

void DataSubProcess::noteNetworkChanged() { networkChanged_ = true; }

// The reboot route saves the counters before the restart.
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
