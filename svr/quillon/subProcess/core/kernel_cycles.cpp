#include "svr/quillon/subProcess/core/kernel_cycles.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace kernel_cycles {

namespace {

// Cycles begun and ended. The begin is sequentially consistent with the
// withdrawal of a pointer (a store and a load of this count on the other
// side): a cycle the waiter did not count reads the withdrawn pointer.
std::atomic<std::uint64_t> begun{0};
std::atomic<std::uint64_t> ended{0};

constexpr auto kPoll = std::chrono::milliseconds(1);

}  // namespace

void begin() { begun.fetch_add(1, std::memory_order_seq_cst); }

void end() { ended.fetch_add(1, std::memory_order_release); }

bool awaitCyclesUnderWay(std::chrono::milliseconds timeout) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const std::uint64_t counted = begun.load(std::memory_order_seq_cst);
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (ended.load(std::memory_order_acquire) < counted) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace kernel_cycles
