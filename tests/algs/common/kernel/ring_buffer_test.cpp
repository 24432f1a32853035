// Rings over static pools: counters, flags, the never-returning totals, and
// FIFO order across the wrap against a model.
#include <cstdint>
#include <deque>
#include <random>

#include <gtest/gtest.h>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/ring_buffer.h"

namespace ZELOR_TEST_UNIT {

// A ring of four int32 slots over the fixture's own pool.
struct SmallRing : ::testing::Test {
  void SetUp() override { RingBufferInit(&ring, pool, 4, sizeof(std::int32_t)); }
  void put(std::int32_t value) { RingBufferEnqueue(&ring, &value); }
  // take starts from -1, so a dequeue that writes nothing stands out.
  std::int32_t take() {
    std::int32_t value = -1;
    RingBufferDequeue(&ring, &value);
    return value;
  }
  std::int32_t pool[4] = {};
  tagRingBuffer ring{};
};

// Both totals start at 1, so enqueuedTotal minus dequeuedTotal always equals count, as the model
// test checks.
TEST_F(SmallRing, FreshRingIsEmptyWithBothTotalsOne) {
  EXPECT_EQ(+ring.isEmpty, 1);
  EXPECT_EQ(+ring.isFull, 0);
  EXPECT_EQ(+ring.count, 0u);
  EXPECT_EQ(+ring.readIndex, 0u);
  EXPECT_EQ(+ring.writeIndex, 0u);
  EXPECT_EQ(+ring.dequeuedTotal, 1u);
  EXPECT_EQ(+ring.enqueuedTotal, 1u);
}

// After 128 enqueues of null elements, the write index wraps back to 0 and meets the read index.
// Only isFull tells this state apart from empty, and enqueuedTotal is 1 + 128 = 129.
TEST(PackedCmdQueue, FullAfter128EnqueuesWithIndicesBackAtZero) {
  InitKernelQueues();
  for (std::uint32_t i = 0; i < kPackedCmdQueueSize; ++i) {
    EXPECT_EQ(+gPackedCmdQueue.isFull, 0) << "after " << i;
    RingBufferEnqueue(&gPackedCmdQueue, nullptr);
  }
  EXPECT_EQ(+gPackedCmdQueue.isFull, 1);
  EXPECT_EQ(+gPackedCmdQueue.count, 128u);
  EXPECT_EQ(+gPackedCmdQueue.readIndex, 0u);
  EXPECT_EQ(+gPackedCmdQueue.writeIndex, 0u);
  EXPECT_EQ(+gPackedCmdQueue.enqueuedTotal, 129u);
}

// Five enqueues bring enqueuedTotal to 6, and two dequeues bring dequeuedTotal to 3. The clear
// raises dequeuedTotal to 6, matching the empty ring.
TEST(PackedCmdQueue, ClearKeepsTheIndexSequence) {
  InitKernelQueues();
  for (int i = 0; i < 5; ++i) RingBufferEnqueue(&gPackedCmdQueue, nullptr);
  RingBufferDequeue(&gPackedCmdQueue, nullptr);
  RingBufferDequeue(&gPackedCmdQueue, nullptr);
  RingBufferClear(&gPackedCmdQueue);
  EXPECT_EQ(+gPackedCmdQueue.count, 0u);
  EXPECT_EQ(+gPackedCmdQueue.isEmpty, 1);
  EXPECT_EQ(+gPackedCmdQueue.dequeuedTotal, 6u);
  EXPECT_EQ(+gPackedCmdQueue.enqueuedTotal, 6u);
  RingBufferEnqueue(&gPackedCmdQueue, nullptr);
  EXPECT_EQ(+gPackedCmdQueue.enqueuedTotal, 7u) << "a clear never lowers the index";
}

// Rewriting a queued element in place leaves count and enqueuedTotal as the two puts left them, at
// 2 and 3.
TEST_F(SmallRing, MdqueueRewritesOnlyTheElementAtItsOffset) {
  put(10);
  put(20);
  const std::int32_t replacement = 99;
  RingBufferMdqueue(&ring, &replacement, 1);
  EXPECT_EQ(+ring.count, 2u);
  EXPECT_EQ(+ring.enqueuedTotal, 3u);
  EXPECT_EQ(take(), 10);
  EXPECT_EQ(take(), 99);
}

// After four puts and three takes, the head is slot 3. Value 5 wraps into slot 0, and offset 1
// from the head is (3 + 1) % 4 = 0.
TEST_F(SmallRing, MdqueueOffsetCountsFromTheHeadAcrossTheWrap) {
  put(1), put(2), put(3), put(4);
  take(), take(), take();
  put(5);  // lands in slot 0
  const std::int32_t replacement = 55;
  RingBufferMdqueue(&ring, &replacement, 1);
  EXPECT_EQ(pool[0], 55);
  EXPECT_EQ(take(), 4);
  EXPECT_EQ(take(), 55);
}

// A null element lets a producer fill the slot in place. A null dequeue still advances the ring
// without copying anything out.
TEST_F(SmallRing, NullElementsLeaveSlotsAndOutputsAlone) {
  pool[0] = 7;  // written in place by a producer
  RingBufferEnqueue(&ring, nullptr);
  EXPECT_EQ(*reinterpret_cast<std::int32_t*>(RingBufferAt(&ring, 0)), 7);
  RingBufferDequeue(&ring, nullptr);
  EXPECT_EQ(+ring.isEmpty, 1);
  EXPECT_EQ(pool[0], 7);
}

// Seeded random producers and consumers that test the flags as the kernel's
// stages do; the ring must agree with a deque at every step.
TEST_F(SmallRing, AgreesWithAModelOverRandomTraffic) {
  // SetUp is run again for each seed, so each run starts from a fresh, empty ring.
  for (unsigned seed : {1u, 7u, 42u}) {
    SetUp();
    std::mt19937 random(seed);
    std::deque<std::int32_t> model;
    std::int32_t next = 0;
    for (int step = 0; step < 2000; ++step) {
      if (random() % 2 == 0) {
        // The producer checks the full flag before putting, and the consumer checks the empty flag
        // before taking, as the kernel's stages do.
        if (ring.isFull == 0) {
          put(next);
          model.push_back(next++);
        }
      } else if (ring.isEmpty == 0) {
        ASSERT_EQ(take(), model.front()) << "seed " << seed << " step " << step;
        model.pop_front();
      }
      ASSERT_EQ(+ring.count, model.size());
      ASSERT_EQ(+ring.isEmpty, model.empty() ? 1 : 0);
      ASSERT_EQ(+ring.isFull, model.size() == 4 ? 1 : 0);
      // The totals' difference must track the queue length through each wrap.
      ASSERT_EQ(+ring.enqueuedTotal - ring.dequeuedTotal, model.size());
      if (!model.empty()) {
        // The element at offset 0 is always the oldest queued value.
        ASSERT_EQ(*reinterpret_cast<std::int32_t*>(RingBufferAt(&ring, 0)), model.front());
      }
    }
  }
}

}  // namespace ZELOR_TEST_UNIT
