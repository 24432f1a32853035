/*
 * Holds the three real-time feedback senders and the pointers into the status memory they read,
 * and re-initialises a sender when its settings file changes. realtimeSenderReInit attaches the
 * record and its validity flag on first call, gives the flag to all three senders, then
 * initialises each one and points it at the record. The watcher thread runs
 * monitorRealTimeConfigFileChange, checking both files once a second until gWatcher is stopped.
 * stopFeedback joins that thread before it stops the senders, so no re-initialisation can follow a
 * sender's stop.
 */
#include "modules/controller/feedback_senders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "lib/common/ipc/robot_map.h"
#include "install_paths.h"

namespace zelor::brevan {

using zelor::modules::realTimeData::tcpipRealTimeDataSender;

// The ports 30004, 30005 and 30006 and the other init arguments are set only in
// realtimeSenderReInit and in the watcher's reloads.
tcpipRealTimeDataSender BasicSender30004;
tcpipRealTimeDataSender BasicSender30005;
tcpipRealTimeDataSender customizedFormatSender;

// Null until the first realtimeSenderReInit and never reset afterwards, so later calls reuse the
// same addresses.
RealTimeData_t* mp_realtimeData = nullptr;
std::uint16_t* mp_realtimeData_isVaild = nullptr;

namespace {

constexpr auto kWatchPause = std::chrono::seconds(1);

// The watcher thread and its stop request. Defined after the senders, so at
// exit it is destroyed, and the thread joined, before they are.
class Watcher {
 public:
  ~Watcher() { stop(); }
  void start() {
    // startMutex_ keeps a start from creating a thread while a stop is joining it; a start while
    // the thread runs does nothing.
    std::lock_guard lock(startMutex_);
    if (thread_.joinable()) return;
    {
      std::lock_guard stopLock(mutex_);
      // Cleared so that a watcher started again after a stop runs instead of leaving at once.
      stopRequested_ = false;
    }
    thread_ = std::thread(monitorRealTimeConfigFileChange);
  }
  void stop() {
    std::lock_guard lock(startMutex_);
    {
      std::lock_guard stopLock(mutex_);
      stopRequested_ = true;
    }
    // The notify cuts short a pause already under way, so the join waits for at most the current
    // pass of checks.
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Waits one pause; false when a stop was asked for.
  bool pause() {
    std::unique_lock lock(mutex_);
    // The predicate makes wait_for return true once a stop was asked for, so pause gives false; a
    // timeout with no stop gives true.
    return !wake_.wait_for(lock, kWatchPause, [this] { return stopRequested_; });
  }
  bool stopRequested() {
    std::lock_guard lock(mutex_);
    return stopRequested_;
  }

 private:
  std::mutex startMutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  std::thread thread_;
};

Watcher gWatcher;

// Re-initialises a sender when the file's whole-second modification time
// differs from the last one seen; a missing file keeps its last time.
template <typename Reload>
void checkFile(const std::string& path, std::time_t& lastSeen, Reload reload) {
  struct stat st{};
  // A failed stat leaves lastSeen unchanged, so a file that comes back with its old time triggers
  // no reload.
  if (stat(path.c_str(), &st) != 0) return;
  if (st.st_mtime != lastSeen) reload();
  lastSeen = st.st_mtime;
}

}  // namespace

void realtimeSenderReInit() {
  // The map is attached only while either pointer is still null; both point into the same entry at
  // fixed offsets.
  if (mp_realtimeData == nullptr || mp_realtimeData_isVaild == nullptr) {
    char* base = robotMap::instance().entry();
    mp_realtimeData = reinterpret_cast<RealTimeData_t*>(base + robot_map::kRecord);
    std::printf("[realtimeSenderReInit] mp_realtimeData = %p\n", static_cast<void*>(mp_realtimeData));
    mp_realtimeData_isVaild = reinterpret_cast<std::uint16_t*>(base + robot_map::kRecordValid);
    std::printf("[realtimeSenderReInit] mp_realtimeData_isVaild = %p\n", static_cast<void*>(mp_realtimeData_isVaild));
  }
  for (tcpipRealTimeDataSender* sender : {&BasicSender30004, &BasicSender30005, &customizedFormatSender}) {
    sender->setValidFlag(mp_realtimeData_isVaild);
  }
  BasicSender30004.init(30004, 8, 10, 0);
  BasicSender30004.setDataSource(mp_realtimeData);
  BasicSender30005.init(30005, 0, 10, 2);
  BasicSender30005.setDataSource(mp_realtimeData);
  customizedFormatSender.init(30006, 0, 10, 1);
  customizedFormatSender.setDataSource(mp_realtimeData);
}

void monitorRealTimeConfigFileChange() {
  const std::string dir = std::string(zelor::paths::kProjectDir) + "/settings/function/";
  const std::string file30006 = dir + "tcp30006Feedback.json";
  const std::string file30005 = dir + "tcp30005Feedback.json";
  // Starting at 0 means the first pass reloads each file that exists, right after
  // realtimeSenderReInit has initialised the senders.
  std::time_t seen30006 = 0;
  std::time_t seen30005 = 0;
  while (!gWatcher.stopRequested()) {
    checkFile(file30006, seen30006, [] {
      // Only the changed file's sender is re-initialised, with the arguments realtimeSenderReInit
      // uses; its flag and data source are not set again here.
      customizedFormatSender.init(30006, 0, 10, 1);
      std::puts("[monitorRealTimeConfigFileChange] found file has changed .... reload");
    });
    checkFile(file30005, seen30005, [] {
      BasicSender30005.init(30005, 0, 10, 2);
      std::puts("[monitorRealTimeConfigFileChange30005] found file has changed .... reload");
    });
    if (!gWatcher.pause()) break;
  }
}

void startRealTimeConfigWatcher() { gWatcher.start(); }

void stopRealTimeConfigWatcher() { gWatcher.stop(); }

void stopFeedback() {
  gWatcher.stop();
  for (tcpipRealTimeDataSender* sender : {&BasicSender30004, &BasicSender30005, &customizedFormatSender}) {
    sender->stop();
  }
}

}  // namespace zelor::brevan
