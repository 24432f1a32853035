// The data sub-process's side of the shared alarm_needs.h.
#include <mutex>
#include <set>

#include "svr/quillon/subProcess/data/alarm_words.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

namespace {
using alarm_words::kRemoteEStopAlarm;
using alarm_words::steadyNow;
}  // namespace

bool DataSubProcess::inAlarm() { return inAlarmNow(); }

std::set<int> DataSubProcess::getAlarmSet() const {
  std::lock_guard<std::mutex> lock(alarmMutex_);
  return alarms_;
}

const char* DataSubProcess::clearAlarmSet() {
  std::set<int> cleared;
  auxClearSince_.store(steadyNow());
  // The remote stop's alarm stays while a stop input is pressed: its cause
  // persists. The other alarms are cleared.
  const char* refused = safety_.refusal(StartRoad::kClear);
  {
    std::lock_guard<std::mutex> lock(alarmMutex_);
    cleared.swap(alarms_);
    if (refused != nullptr && cleared.erase(kRemoteEStopAlarm) != 0) alarms_.insert(kRemoteEStopAlarm);
    controllerAlarm_.store(!alarms_.empty());
    // A remote stop's alarm cleared lets go of the stop; told under the
    // set's lock, so that a raise meanwhile is never undone.
    safety_.setRemoteStopAlarm(alarms_.count(kRemoteEStopAlarm) != 0);
  }
  for (int id : cleared) DATA_LOG(kInfo, "Clear ALARMS: alarm ID: {}\n", id);
  if (refused == nullptr) return nullptr;
  DATA_LOG(kError, "clear refused: {}", refused);
  return refused;
}
