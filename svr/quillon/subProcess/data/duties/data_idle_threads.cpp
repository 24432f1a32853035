// The idle threads and the waits the background threads share: each returns
// within 100 ms of stop() clearing the loop flag.
#include <algorithm>
#include <chrono>
#include <thread>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

namespace {

constexpr auto kSlice = std::chrono::milliseconds(100);
constexpr auto kServerPoll = std::chrono::milliseconds(10);
constexpr auto kCheckIoIdle = std::chrono::seconds(10);
constexpr auto kFanIdle = std::chrono::seconds(1);

}  // namespace

// Sleeps toward a steady-clock deadline in slices of at most kSlice, so 250 ms becomes 100, 100
// and 50 ms. It returns true once the deadline passes and false as soon as loopRun_ reads false; a
// zero time returns true at once while running.
bool DataSubProcess::sleepWhileRunning(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (loopRun_.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kSlice));
  }
  return false;
}

// Polls every 10 ms until monitor() has stored a record and the event loop has set serverReady_.
// The final load reports a stop that came after both were seen.
bool DataSubProcess::waitForServer() {
  while (robotData_.load() == nullptr || !serverReady_.load()) {
    if (!sleepWhileRunning(kServerPoll)) return false;
  }
  return loopRun_.load();
}

void DataSubProcess::checkIOProcess() {
  DATA_LOG(kInfo, " this function exit");
  // The empty body only idles the thread until stop.
  while (sleepWhileRunning(kCheckIoIdle)) {
  }
}

void DataSubProcess::setFanProcess() {
  if (!waitForServer()) return;
  while (sleepWhileRunning(kFanIdle)) {
  }
}
