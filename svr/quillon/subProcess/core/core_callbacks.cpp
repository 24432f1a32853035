#include "svr/quillon/subProcess/core/core_callbacks.h"

#include <cstring>

#include "install_paths.h"
#include "lib/log/line_log.h"
#include "svr/quillon/settings/kernel_values.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/core/kernel_log_drain.h"
#include "svr/quillon/subProcess/core/kernel_log_ring.h"

namespace {

int getPackage(Packet* dst) {
  CoreSubProcess* core = CoreSubProcess::current();
  return core != nullptr ? core->getPackage(dst) : 0;
}

void sendPackage(Packet* src) {
  if (CoreSubProcess* core = CoreSubProcess::current()) core->sendPackage(src);
}

void freePackage(Packet* p) {
  if (CoreSubProcess* core = CoreSubProcess::current()) core->freePackage(p);
}

Packet* allocPackage() {
  CoreSubProcess* core = CoreSubProcess::current();
  return core != nullptr ? core->allocPackage() : nullptr;
}

void clearPackageQueue() {
  if (CoreSubProcess* core = CoreSubProcess::current()) core->clearPackageQueue();
}

void setValue(const char* key, double value) {
  if (key == nullptr || key[0] == '\0') {
    ZLOG_WARN("You trying to store null value");
    return;
  }
  if (!storeKernelValue(zelor::paths::kDataSettings, key, value)) {
    ZLOG_ERROR("value %s = %f was not stored", key, value);
  }
}

double getValue(const char* key) {
  if (key == nullptr || key[0] == '\0') {
    ZLOG_WARN("You trying to get value by key(null)");
    return 0;
  }
  return loadKernelValue(zelor::paths::kDataSettings, key);
}

// Called inside the cycle: the line goes into the lock-free ring, which a
// thread outside the cycle drains into the debug stream and the data
// server's log; the cycle never waits for either.
void log(const char* text) { kernelLogRing().push(text); }

}  // namespace

// The same as log, with where the kernel logged the line, which the data
// server's log names for each kernel line.
void coreLogAt(const char* text, const KernelLogSite* site) {
  if (site == nullptr) {
    kernelLogRing().push(text);
    return;
  }
  const LoggedAt at{"DEBUG", site->file, site->func, site->line};
  kernelLogRing().push(text, &at);
}

void fillCoreCallbacks(core_interface& table) {
  table.getPackage = getPackage;
  table.sendPackage = sendPackage;
  table.freePackage = freePackage;
  table.allocPackage = allocPackage;
  table.clearPackageQueue = clearPackageQueue;
  table.setValue = setValue;
  table.getValue = getValue;
  table.log = log;
}
