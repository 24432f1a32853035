#include "svr/quillon/subProcess/data/routes/load_ident/excit_buffer_release.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "svr/quillon/subProcess/core/kernel_cycles.h"
#include "svr/quillon/subProcess/data/data_log.h"

namespace {

// Far beyond one cycle: only a kernel that hangs inside its cycle takes longer.
constexpr auto kCycleEndWait = std::chrono::seconds(5);

}  // namespace

bool releaseExcitBuffer(tagExcit6Pos* buffer) {
  // Sequentially consistent with the count of begun cycles: a cycle the
  // wait below does not count reads null.
  std::atomic_ref<tagExcit6Pos*>(g_tagExcit_6Pos).store(nullptr, std::memory_order_seq_cst);
  std::atomic_ref<std::uint32_t>(g_tagExcit_6Pos_size).store(0, std::memory_order_release);
  if (!kernel_cycles::awaitCyclesUnderWay(kCycleEndWait)) {
    DATA_LOG(kError, "the kernel cycle has not ended: the identification buffer is kept, not freed");
    return false;
  }
  // A record written by the last cycle raised the size again.
  std::atomic_ref<std::uint32_t>(g_tagExcit_6Pos_size).store(0, std::memory_order_release);
  delete[] buffer;
  return true;
}
