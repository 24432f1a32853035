// The move to the stop pose after a pendant stop, on the thread
// startStopToPose starts, and the joins of that thread and of the pose-list
// run.
#include <mutex>
#include <thread>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

int DataSubProcess::handleStopToPoseThread(DataSubProcess* server) {
  const stStopConf conf = server->stopConf_;
  if (!conf.enable) {
    DATA_LOG(kInfo, "stop config, not to runto ...");
    server->stopPoseBusy_ = false;
    return 0;
  }
  const int result = MotionNeeds::handleStopToPoseThread(server, conf);
  server->runScriptSource_ = 0;
  server->stopInProgress_ = 0;
  server->stopPoseBusy_ = false;
  return result;
}

void DataSubProcess::joinStopToPose() {
  std::lock_guard<std::mutex> lock(stopPoseMutex_);
  if (stopPoseThread_.joinable()) stopPoseThread_.join();
}

void DataSubProcess::joinPoseList() {
  std::lock_guard<std::mutex> lock(traceMutex_);
  if (traceThread_.joinable()) traceThread_.join();
}
