/*
 * Keeps the host's callback table pointer and the optional site-naming log, and sends each kernel
 * line to one of them. The site-naming log sits in an atomic with release/acquire ordering because
 * both the cycle and the log sender thread read it. KernelLogAt checks KernelLogWanted before
 * formatting, so no text is built for a host that logs nowhere.
 */
#include "algs/src/common/kernel/core_interface.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

core_interface* gp_core_interface_inst = nullptr;

namespace {

// Read by the cycle and by the kernel's log sender thread.
std::atomic<KernelLogAtFn> gLogAt{nullptr};

}  // namespace

void SetKernelLogAt(KernelLogAtFn logAt) { gLogAt.store(logAt, std::memory_order_release); }

KernelLogAtFn KernelLogAtSink() { return gLogAt.load(std::memory_order_acquire); }

bool KernelLogWanted() {
  const core_interface* core = gp_core_interface_inst;
  return core != nullptr && (core->log != nullptr || KernelLogAtSink() != nullptr);
}

void KernelLogSend(const char* text, const KernelLogSite& site) {
  const core_interface* core = gp_core_interface_inst;
  if (core == nullptr) return;
  // The site-naming log wins; the table's log is used only while none is set.
  if (const KernelLogAtFn logAt = KernelLogAtSink()) {
    logAt(text, &site);
  } else if (core->log != nullptr) {
    core->log(text);
  }
}

void KernelLogAt(const KernelLogSite& site, const char* fmt, ...) {
  if (!KernelLogWanted()) return;
  char line[kKernelLogLineSize];
  va_list ap;
  va_start(ap, fmt);
  // A longer text is cut to 255 characters plus the terminator, losing its line end.
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  KernelLogSend(line, site);
}
