#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "lib/common/thread/sched_policy.h"
#include "lib/common/thread/zelor_sleep.h"
#include "modules/module_log.h"

// The loop that the capture and status-output engines share: one thread
// calls Step on every registered item every 4 ms. The owner names the thread and
// the function its loop lines are logged under.
template <typename Item, auto Step>
class PollingEngine {
 public:
  static constexpr long kPeriodUs = 4000;

  // Stops the thread (waiting until it has left its loop), empties the list
  // and starts `loop` on a new thread called `threadName`.
  template <typename Owner>
  void restart(void (*loop)(Owner*), Owner* owner, const char* threadName) {
    std::lock_guard<std::mutex> restartLock(restartMutex_);
    running_ = 0;
    while (inLoop_.load()) ZelorSleep::zelor_usleep(kPeriodUs);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.clear();
    }
    running_ = 1;
    inLoop_ = true;
    std::thread thread(loop, owner);
    SetSchedPolicy(thread, threadName, 1, 10);
    thread.detach();
  }

  void add(std::shared_ptr<Item> item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
  }

  // The thread's body; its lines carry `func`.
  void run(const char* func) {
    log(func, module_log::kInfo, "begin loop ...");
    while (running_.load() != 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& item : items_) ((*item).*Step)();
      }
      ZelorSleep::zelor_usleep(kPeriodUs);
    }
    log(func, module_log::kInfo, "exit ...");
    inLoop_ = false;
  }

 private:
  static void log(const char* func, int level, const char* text) {
    ::spdlog::ombrel::basicLog(module_log::kChannel, __LINE__, func, level, text);
  }

  std::mutex restartMutex_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Item>> items_;
  std::atomic<int> running_{0};
  std::atomic<bool> inLoop_{false};
};
