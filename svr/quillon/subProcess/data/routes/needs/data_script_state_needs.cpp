// The data sub-process's side of the shared script_state_needs.h.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

// Returns a copy made under textMutex_, so a reader never sees a half-written name; the same lock
// guards lastDebuggerCommand_.
std::string DataSubProcess::projectName() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return projectName_;
}

std::string DataSubProcess::lastDebuggerCommand() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return lastDebuggerCommand_;
}

void DataSubProcess::setLastDebuggerCommand(const std::string& command) {
  std::lock_guard<std::mutex> lock(textMutex_);
  lastDebuggerCommand_ = command;
}

void DataSubProcess::setRunScriptSource(std::uint8_t source) { runScriptSource_ = source; }

// True stores 1, false stores 0.
void DataSubProcess::setStopInProgress(bool on) { stopInProgress_ = on ? 1 : 0; }

// While robotData_ is still null the mask is dropped; otherwise the word is written through
// atomic_ref with relaxed order, which orders no other store.
void DataSubProcess::setRecordCollision(std::uint32_t mask) {
  if (AxesGroupRef* record = robotData_.load()) {
    std::atomic_ref<std::uint32_t>(record->m_CollisionWord).store(mask, std::memory_order_relaxed);
  }
}
