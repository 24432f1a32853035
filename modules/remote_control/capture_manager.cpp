/*
 * Owns the process-wide capture engine. reInit restarts its polling thread with CaptureProcess as
 * the loop and empties the channel list, so channels are registered after reInit.
 */
#include "modules/remote_control/capture_manager.h"

#include "modules/module_log.h"

CaptureManager& CaptureManager::instance() {
  // Never destroyed: its detached thread may outlive static destruction.
  static CaptureManager* manager = new CaptureManager();
  return *manager;
}

void CaptureManager::reInit() { engine_.restart(&CaptureProcess, this, "inputCapture"); }

int CaptureManager::regsiterOneChannel(std::shared_ptr<CaptureOneChannel> channel) {
  if (!channel) {
    MODULE_LOG(kError, "recv a null ptr , register faild !");
    return -1;
  }
  engine_.add(std::move(channel));
  return 0;
}

// Runs until the next reInit stops the engine.
void CaptureManager::CaptureProcess(CaptureManager* manager) {
  if (manager == nullptr) {
    MODULE_LOG(kError, "recv a nullptr ....   exit .");
    return;
  }
  manager->engine_.run(__func__);
}
