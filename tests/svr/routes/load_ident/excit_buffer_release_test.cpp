// The identification buffer goes back to the data server only once the
// kernel cycles that may have read its pointer have ended.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "lib/common/protocol/excit_record.h"
#include "svr/quillon/subProcess/core/kernel_cycles.h"
#include "svr/quillon/subProcess/data/routes/load_ident/excit_buffer_release.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::test::staysFalse;
using zelor::test::waitFor;
using zelor::test::kEventDeadline;

// A kernel cycle that has read the pointer is still writing when the
// buffer is withdrawn: the buffer is freed only after that cycle ends, and
// the cycle's last record lands in live memory.
TEST(ExcitBufferRelease, WaitsForTheCycleThatReadThePointer) {
  auto* buffer = new tagExcit6Pos[kExcitRecordCapacity]();
  std::atomic_ref<tagExcit6Pos*>(g_tagExcit_6Pos).store(buffer);
  std::atomic<bool> read{false};
  std::atomic<bool> write{false};
  std::thread cycle([&] {
    kernel_cycles::begin();
    tagExcit6Pos* const held = std::atomic_ref<tagExcit6Pos*>(g_tagExcit_6Pos).load();
    read = true;
    while (!write.load()) std::this_thread::sleep_for(1ms);
    if (held != nullptr) held[0].q[0] = 1.0f;
    kernel_cycles::end();
  });
  ASSERT_TRUE(waitFor([&] { return read.load(); }, kEventDeadline));

  std::atomic<bool> released{false};
  std::thread release([&] {
    EXPECT_TRUE(releaseExcitBuffer(buffer));
    released = true;
  });
  EXPECT_TRUE(
      waitFor([] { return std::atomic_ref<tagExcit6Pos*>(g_tagExcit_6Pos).load() == nullptr; }, kEventDeadline));
  EXPECT_TRUE(staysFalse([&] { return released.load(); }, 300ms)) << "freed while a cycle still held it";
  write = true;
  cycle.join();
  EXPECT_TRUE(waitFor([&] { return released.load(); }, kEventDeadline))
      << "the ended cycle did not hand the buffer back";
  release.join();
  EXPECT_EQ(std::atomic_ref<std::uint32_t>(g_tagExcit_6Pos_size).load(), 0u);
}

// No cycle under way: the buffer is freed without waiting out the bound a
// hung cycle gets (5 s); the cycles after the withdrawal see no buffer.
TEST(ExcitBufferRelease, FreesAtOnceBetweenCycles) {
  kernel_cycles::begin();
  kernel_cycles::end();
  auto* buffer = new tagExcit6Pos[kExcitRecordCapacity]();
  std::atomic_ref<tagExcit6Pos*>(g_tagExcit_6Pos).store(buffer);
  std::atomic_ref<std::uint32_t>(g_tagExcit_6Pos_size).store(7);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(releaseExcitBuffer(buffer));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(std::atomic_ref<tagExcit6Pos*>(g_tagExcit_6Pos).load(), nullptr);
  EXPECT_EQ(std::atomic_ref<std::uint32_t>(g_tagExcit_6Pos_size).load(), 0u);
}

}  // namespace ZELOR_TEST_UNIT
