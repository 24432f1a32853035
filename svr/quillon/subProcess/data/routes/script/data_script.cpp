// The data sub-process's side of the script routes' needs (script_needs.h), with
// data_script_control.cpp.
#include <mutex>
#include <thread>

#include "svr/quillon/subProcess/data/alarm_words.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

// The set's lock is never held across a log write: the stop duty raises
// alarms too, and waits for nothing but the set itself.
void DataSubProcess::setAlarm(int id) {
  {
    std::lock_guard<std::mutex> lock(alarmMutex_);
    alarms_.insert(id);
    controllerAlarm_.store(true);
    // The remote stop holds until its alarm is cleared.
    if (id == alarm_words::kRemoteEStopAlarm) safety_.setRemoteStopAlarm(true);
  }
  DATA_LOG(kInfo, "GET ALARMS: alarm ID: {}\n", id);
}

std::uint8_t DataSubProcess::runScriptSource() const { return runScriptSource_.load(); }

bool DataSubProcess::stopInProgress() const { return stopInProgress_.load() != 0; }

const stStopConf& DataSubProcess::stopConf() const { return stopConf_; }

bool DataSubProcess::startStopToPose() {
  std::lock_guard<std::mutex> lock(stopPoseMutex_);
  if (stopPoseBusy_.load()) {
    DATA_LOG(kInfo, "stop pose move still running, not started again");
    return true;
  }
  if (stopPoseThread_.joinable()) stopPoseThread_.join();
  stopPoseBusy_ = true;
  stopPoseThread_ = std::thread(&DataSubProcess::handleStopToPoseThread, this);
  return true;
}
