#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "modules/service/app_protocol.h"

namespace zelor::brevan {

// Starts every service of the control program, in a fixed order.
class ModuleController {
 public:
  ModuleController() = default;
  // Stops what LoadAll started, unless StopAll did already.
  virtual ~ModuleController();
  ModuleController(const ModuleController&) = delete;
  ModuleController& operator=(const ModuleController&) = delete;

  // Starts the services, then serves the app protocol on the calling
  // thread; returns 1 when that server gives up or a stop was requested.
  int LoadAll();
  void Clear() {}

  // From any thread: asks for the stop and ends the app-protocol server,
  // so that LoadAll returns.
  void RequestStop();
  // Waits until a stop was requested.
  void WaitForStop();
  // After LoadAll returned: stops every service LoadAll started and joins
  // its threads, in the reverse order of their start.
  void StopAll();

 private:
  zelor::modules::service::AppProtocol m_appProtocol;
  std::thread httpThread_;
  std::mutex stopMutex_;
  std::condition_variable stopWake_;
  bool stopRequested_ = false;
};

}  // namespace zelor::brevan
