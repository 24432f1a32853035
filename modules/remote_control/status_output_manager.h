#pragma once

#include <memory>

#include "modules/remote_control/polling_engine.h"
#include "modules/remote_control/status_output.h"

// The process's status-output engine: one thread ("statusOutput") steps
// every registered output every 4 ms.
class statusOutPutManager {
 public:
  static statusOutPutManager& instance();

  // Stops the polling thread (waiting until it has left its loop), empties
  // the list and starts a new thread.
  void reInit();
  // 0, or -1 for a null output.
  int registOutput(std::shared_ptr<statusOutput> output);

  static void MonitorLoopProcess(statusOutPutManager* manager);

 private:
  statusOutPutManager() = default;

  PollingEngine<statusOutput, &statusOutput::OutputVal> engine_;
};
