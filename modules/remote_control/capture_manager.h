#pragma once

#include <memory>

#include "modules/remote_control/capture_channel.h"
#include "modules/remote_control/polling_engine.h"

// The process's capture engine: one thread ("inputCapture") steps every
// registered channel every 4 ms.
class CaptureManager {
 public:
  static CaptureManager& instance();

  // Stops the polling thread (waiting until it has left its loop), empties
  // the list and starts a new thread.
  void reInit();
  // 0, or -1 for a null channel.
  int regsiterOneChannel(std::shared_ptr<CaptureOneChannel> channel);

  static void CaptureProcess(CaptureManager* manager);

 private:
  CaptureManager() = default;

  PollingEngine<CaptureOneChannel, &CaptureOneChannel::CaptureStatus> engine_;
};
