// The data sub-process's side of the exchange routes' needs (exchange_needs.h).
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/alarm_words.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"

namespace {
using alarm_words::kAuxAlarmBits;
using alarm_words::kAuxClearBound;
using alarm_words::steadyNow;
}  // namespace

void DataSubProcess::setHardware(bool on) { param_.hardware.store(on); }

PendantExchange& DataSubProcess::pendantExchange() { return exchange_; }

void DataSubProcess::noteExchange(std::time_t now) { lastExchange_ = now; }

std::uint32_t DataSubProcess::auxStatus() const { return auxStatus_.load(); }

// A nonzero auxClearSince_ marks a recent clear. While less than kAuxClearBound has passed, the
// alarm bits are dropped from the stored status. For example, a status with an alarm bit arriving
// just after a clear is stored without that bit.
void DataSubProcess::setAuxStatus(std::uint32_t status) {
  std::int64_t since = auxClearSince_.load();
  if (since != 0 && (status & kAuxAlarmBits) != 0 &&
      steadyNow() - since < std::chrono::nanoseconds(kAuxClearBound).count()) {
    status &= ~kAuxAlarmBits;
  } else if (since != 0) {
    // Shown, or no longer waited for; a newer clear keeps its own wait.
    auxClearSince_.compare_exchange_strong(since, 0);
  }
  auxStatus_ = status;
}

// exchange returns the previous value. Passing true after false returns true; passing true again
// returns false.
bool DataSubProcess::notePresentAlarm(bool present) {
  const std::uint8_t now = present ? 1 : 0;
  return alarmPresent_.exchange(now) != now;
}

// The Lua program is stopped first, then the kernel queue. A kernel failure is only logged, and
// the later steps still run.
void DataSubProcess::stopRunning() {
  lua_calls::stopProgram();
  if (Packet* reply = alloc_SetQueuedCmdStopClear()) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetQueuedCmdStopClear() error");
  }
  setLastDebuggerCommand("stop");
  // The script word follows: a later status read must not bring "run" back.
  robotMap::instance().storeWord(robot_map::kScriptStatus, 0);
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    projectName_.clear();
  }
  // The auxiliary axis is stopped last.
  if (Packet* reply = alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kStop, {0}, 0}, 0)) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetExterAxisCmd(cmd) error");
  }
}

// With the last exchange at 100 s and now at 104 s, a 5-second window reports the seat as taken.
bool DataSubProcess::pendantSeatTaken(std::time_t now, int seconds) const {
  return now - lastExchange_.load() < seconds;
}

void DataSubProcess::takePendantSeat() {
  connected_ = 1;
  connCounter_ = 0;
}
