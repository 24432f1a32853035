/*
 * Keeps at most one sub-process per kind in a mutex-guarded hash that owns them, and mirrors each
 * pointer into an atomic array. Stops, calls and lookups read that array without the lock; only
 * start() writes both.
 */
#include "svr/quillon/subProcess/sub_process_factory.h"

#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/sub_process_kinds.h"

namespace {
constexpr int kLastKind = ISubProcess::DEBUG;
}  // namespace


SubProcessFactory::~SubProcessFactory() {
  // Only the hash is walked: the published array holds the same pointers and owns none of them.
  for (ISubProcess* p : processes_) delete p;
}

void SubProcessFactory::start(int kind, const SubProcessParam* param) {
  if (kind < 0 || kind > kLastKind) return;
  ISubProcess* process = nullptr;
  bool created = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    process = processes_.value(kind, nullptr);
    if (process == nullptr) {
      const SubProcessKind* row = findSubProcessKind(kind);
      if (row == nullptr || param == nullptr) return;
      process = row->create(*param);
      processes_.insert(kind, process);
      // Stored with release after construction, so another thread whose getInterface sees this
      // pointer also sees the built object.
      published_[static_cast<std::size_t>(kind)].store(process, std::memory_order_release);
      created = true;
    }
  }
  // start() runs outside the lock: a sub-process may look others up.
  if (created || process->status() != ISubProcess::kRunning) process->start();
}

void SubProcessFactory::stop(int kind) {
  if (kind < 0 || kind > kLastKind) return;
  ISubProcess* process = getInterface(kind);
  if (process == nullptr || process->status() != ISubProcess::kRunning) return;
  process->stop();
}

void SubProcessFactory::interCall(int kind, int id, void* in, void* out, void** ret) {
  ISubProcess* process = findInterface(kind);
  if (process != nullptr) process->interCall(id, in, out, ret);
}

ISubProcess* SubProcessFactory::getInterface(int kind) const {
  if (kind < 0 || kind > kLastKind) return nullptr;
  // Acquire pairs with the release store in start(); a kind never created reads null from the
  // value-initialized array.
  return published_[static_cast<std::size_t>(kind)].load(std::memory_order_acquire);
}

ISubProcess* SubProcessFactory::findInterface(int kind) const {
  ISubProcess* process = getInterface(kind);
  if (process == nullptr) ZLOG_CRTCL("Can't find ISubProcess:%d", kind);
  return process;
}
