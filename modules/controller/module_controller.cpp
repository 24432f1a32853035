/*
 * Starts the control program's services in LoadAll, then blocks in the app-protocol server until
 * RequestStop, from another thread, ends it. StopAll then stops the services and joins their
 * threads. httpThread_ is joinable only between LoadAll and StopAll, so the destructor uses it to
 * tell whether a teardown is still needed.
 */
#include "modules/controller/module_controller.h"

#include <thread>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/router/message_router.h"
#include "modules/command_server/tcpip_call.h"
#include "modules/controller/cpu_temperature.h"
#include "modules/controller/feedback_senders.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/module_log.h"
#include "modules/remote_io/modbus_io.h"
#include "modules/service/identify_service.h"
#include "modules/service/tp_server.h"

namespace zelor::brevan {

namespace {
// Stored as the control type only when the app-protocol server returned without a stop.
constexpr std::int32_t kControlTypeManual = 2;
}  // namespace

int ModuleController::LoadAll() {
  MODULE_LOG(kInfo, "ModuleController::LoadAll start!");
  startCpuTemperatureThread();
  zelor::modules::router::MessageRouter::Instance()->Start();
  zelor::modules::router::ModbusIO::Instance()->Start();
  zelor::modules::service::StartAutoIdentifyServer();
  // The guard keeps a second LoadAll from assigning over a joinable thread, which std::thread
  // answers with std::terminate.
  if (!httpThread_.joinable()) httpThread_ = std::thread(zelor::modules::service::StartHttpServer);
  // Called only for the instance; the result is discarded.
  zelor::modules::tcpipCall::Instance();
  MODULE_LOG(kInfo, "begin to start caller.....  \n");
  // The senders are initialised before the watcher starts, whose first pass re-initialises each
  // sender whose settings file exists.
  realtimeSenderReInit();
  startRealTimeConfigWatcher();
  // Keeps this thread while port 6000 serves.
  m_appProtocol.StartServer();
  // A stop is no failure of the server: the control type stays as it is.
  if (m_appProtocol.stopped()) return 1;
  robotMap& map = robotMap::instance();
  map.storeWord(robot_map::kControlType, kControlTypeManual);
  MODULE_LOG(kInfo, "状态:{}", map.loadWord(robot_map::kControlType));
  MODULE_LOG(kInfo, "ModuleController::LoadAll end!");
  return 1;
}

ModuleController::~ModuleController() {
  // StopAll joins httpThread_, so after a StopAll the destructor does nothing.
  if (httpThread_.joinable()) StopAll();
}

void ModuleController::RequestStop() {
  {
    std::lock_guard lock(stopMutex_);
    // The flag is set under the mutex before the notify, so WaitForStop cannot miss it.
    stopRequested_ = true;
  }
  stopWake_.notify_all();
  m_appProtocol.StopServer();
}

void ModuleController::WaitForStop() {
  std::unique_lock lock(stopMutex_);
  stopWake_.wait(lock, [this] { return stopRequested_; });
}

void ModuleController::StopAll() {
  // StopServer runs again here so that a StopAll without an earlier RequestStop still ends the
  // server before its threads are joined.
  m_appProtocol.StopServer();
  m_appProtocol.JoinThreads();
  // The feedback threads are joined and their ports closed.
  stopFeedback();
  zelor::modules::tcpipCall::Stop();
  zelor::modules::service::StopHttpServer();
  if (httpThread_.joinable()) httpThread_.join();
  zelor::modules::service::StopAutoIdentifyServer();
  zelor::modules::router::ModbusIO::Instance()->Stop();
  zelor::modules::router::MessageRouter::Instance()->Stop();
  // The CPU-temperature thread, started first, is stopped last.
  stopCpuTemperatureThread();
}

}  // namespace zelor::brevan
