/*
 * Process-wide singleton around a PollingEngine. reInit restarts the engine's thread, which runs
 * MonitorLoopProcess, and registOutput adds statusOutput objects whose OutputVal that thread
 * calls.
 */
#include "modules/remote_control/status_output_manager.h"

#include "modules/module_log.h"

statusOutPutManager& statusOutPutManager::instance() {
  // Never destroyed: its detached thread may outlive static destruction.
  static statusOutPutManager* manager = new statusOutPutManager();
  return *manager;
}

void statusOutPutManager::reInit() { engine_.restart(&MonitorLoopProcess, this, "statusOutput"); }

int statusOutPutManager::registOutput(std::shared_ptr<statusOutput> output) {
  if (!output) {
    MODULE_LOG(kError, "recv a null ptr , register faild !");
    return -1;
  }
  engine_.add(std::move(output));
  return 0;
}

void statusOutPutManager::MonitorLoopProcess(statusOutPutManager* manager) {
  if (manager == nullptr) {
    MODULE_LOG(kError, "recv a nullptr ....   exit .");
    return;
  }
  manager->engine_.run(__func__);
}
