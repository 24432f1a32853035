#include "lib/common/thread/cpu_pinning.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "lib/log/line_log.h"

extern "C" void set_thread_to_cpu(unsigned cpu) {
  // cpu_set_t holds 1024 CPUs; a larger number leaves the set empty, which
  // the system refuses.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu < CPU_SETSIZE) CPU_SET(cpu, &set);
  const pthread_t self = pthread_self();
  if (pthread_setaffinity_np(self, sizeof set, &set) != 0) ZLOG_ERROR("set thread affinity failed");

  cpu_set_t readBack;
  CPU_ZERO(&readBack);
  if (pthread_getaffinity_np(self, sizeof readBack, &readBack) != 0) ZLOG_ERROR("get thread affinity failed");
}

namespace zelor::common::thread {

namespace {

cpu_set_t readMainThreadProcessors() {
  cpu_set_t set;
  // The main thread's set: a thread that asks later may be pinned already.
  if (sched_getaffinity(getpid(), sizeof set, &set) != 0) CPU_ZERO(&set);
  return set;
}

// Taken when the library loads, on the thread that loads it, before any
// pinning site has run.
[[maybe_unused]] const cpu_set_t& gTakenAtLoad = startingProcessors();

}  // namespace

const cpu_set_t& startingProcessors() {
  static const cpu_set_t set = readMainThreadProcessors();
  return set;
}

unsigned cpuWithinMask(unsigned index, const cpu_set_t& mask) {
  const int count = CPU_COUNT(&mask);
  if (count <= 0) return index;
  unsigned wanted = index % static_cast<unsigned>(count);
  for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &mask)) continue;
    if (wanted == 0) return cpu;
    --wanted;
  }
  return index;
}

unsigned placedCpu(unsigned designCpu) {
  const char* value = std::getenv(kPinWithinMaskVariable);
  if (value == nullptr || std::strcmp(value, "1") != 0) return designCpu;
  return cpuWithinMask(designCpu, startingProcessors());
}

}  // namespace zelor::common::thread
