#include "svr/quillon/subProcess/core/kernel_log_drain.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/log/line_log.h"
#include "lib/log/repeat_collapser.h"
#include "svr/quillon/subProcess/core/kernel_log_ring.h"

namespace {

// Constant-initialised: the callback can run before any constructor.
KernelLogRing gKernelLogRing;

std::mutex gForwardMutex;
void* gForwardContext = nullptr;
KernelLineForward gForward = nullptr;

// A line as the repeat count sees it: its text and, for a line whose site is
// known, NUL and the site's level, function, source and line, each ended by
// NUL, so that one text logged at two places is two lines.
std::string keyOf(const char* text, const LoggedAt& at) {
  std::string key = text;
  if (at.file == nullptr) return key;
  for (const char* field : {at.level != nullptr ? at.level : "DEBUG", at.func != nullptr ? at.func : "?", at.file}) {
    key += '\0';
    key += field;
  }
  key += '\0';
  key += std::to_string(at.line);
  return key;
}

// A line carries the level and source of where it was logged; a line without
// a site (a host's own line through the plain callback) and the repeat counts
// are the drain's own. The lines of one drain leave in as few writes as
// their size allows.
void writeLines(const zelor::log::RepeatCollapser::Lines& lines, zelor::log::LineBatch& batch) {
  for (const std::string& key : lines) {
    const char* text = key.c_str();
    const std::size_t textEnd = std::strlen(text);
    if (textEnd == key.size()) {
      batch.add("DEBUG", __func__, __FILE__, __LINE__, "%s", text);
      continue;
    }
    const char* level = text + textEnd + 1;
    const char* func = level + std::strlen(level) + 1;
    const char* file = func + std::strlen(func) + 1;
    const int line = std::atoi(file + std::strlen(file) + 1);
    batch.add(level, func, file, line, "%s", text);
  }
}

// The kernel ends its lines in "\r\n"; the log adds its own line end.
void trimLineEnd(char* line) {
  std::size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

}  // namespace

KernelLogRing& kernelLogRing() { return gKernelLogRing; }

void setKernelLineForward(void* context, KernelLineForward forward) {
  std::lock_guard<std::mutex> lock(gForwardMutex);
  gForwardContext = context;
  gForward = forward;
}

void KernelLogDrain::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread(&KernelLogDrain::run, this);
}

void KernelLogDrain::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // A count still held back is written with the last lines.
  std::lock_guard<std::mutex> lock(gForwardMutex);
  zelor::log::LineBatch batch;
  writeLines(repeats_.drain(zelor::log::RepeatCollapser::Clock::now()), batch);
}

void KernelLogDrain::drainOnce() {
  char line[KernelLogRing::kLineBytes];
  LoggedAt at;
  std::lock_guard<std::mutex> lock(gForwardMutex);
  zelor::log::LineBatch batch;
  while (ring_.pop(line, &at)) {
    if (gForward != nullptr) gForward(gForwardContext, line);
    trimLineEnd(line);
    // The kernel logs the same few lines every cycle while idle: they are
    // written twice, then counted ("last ... repeated N times").
    if (line[0] != '\0') {
      writeLines(repeats_.accept(keyOf(line, at), zelor::log::RepeatCollapser::Clock::now()), batch);
    }
  }
  const std::uint64_t dropped = ring_.dropped();
  if (dropped != reportedDropped_) {
    batch.flush();
    ZLOG_WARN("kernel log: %llu lines lost (%llu in all)", static_cast<unsigned long long>(dropped - reportedDropped_),
              static_cast<unsigned long long>(dropped));
    reportedDropped_ = dropped;
  }
  // The count of copies that stopped is written within a second.
  writeLines(repeats_.flush(zelor::log::RepeatCollapser::Clock::now()), batch);
}

void KernelLogDrain::run() {
  // Started from the host's set-up, which may run under a real-time policy:
  // writing the log must never compete with the cycle.
  sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  pthread_setname_np(pthread_self(), "kernel-log");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const bool stopping = wake_.wait_for(lock, std::chrono::milliseconds(kPeriodMs), [this] { return stopping_; });
    lock.unlock();
    drainOnce();
    lock.lock();
    if (stopping) return;
  }
}
