#include "algs/src/common/kernel/core_interface.h"

#include <cstdarg>
#include <cstdio>

core_interface* gp_core_interface_inst = nullptr;

void KernelLogSend(const char* text, const KernelLogSite& site) {
  const core_interface* core = gp_core_interface_inst;
  if (core == nullptr) return;
  if (core->logAt != nullptr) {
    core->logAt(text, &site);
  } else if (core->log != nullptr) {
    core->log(text);
  }
}

void KernelLogAt(const KernelLogSite& site, const char* fmt, ...) {
  const core_interface* core = gp_core_interface_inst;
  if (core == nullptr || (core->log == nullptr && core->logAt == nullptr)) return;
  char line[kKernelLogLineSize];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  KernelLogSend(line, site);
}
