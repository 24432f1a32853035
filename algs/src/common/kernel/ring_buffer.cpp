/*
 * Keeps a fixed-capacity FIFO of equal-size elements over a caller-supplied pool: enqueue copies
 * into the write slot, dequeue copies out of the read slot, and both indices wrap modulo capacity.
 * count, isEmpty and isFull change together on each call, and the two totals only grow. Neither
 * enqueue nor dequeue tests isFull or isEmpty, so callers check them first.
 */
#include "algs/src/common/kernel/ring_buffer.h"

#include <cstring>

namespace {

std::uint8_t* slot(const tagRingBuffer* ring, std::uint32_t index) {
  return ring->pool + static_cast<std::size_t>(ring->elemSize) * index;
}

}  // namespace

void RingBufferInit(tagRingBuffer* ring, void* pool, std::uint32_t capacity, std::uint32_t elemSize) {
  ring->pool = static_cast<std::uint8_t*>(pool);
  ring->capacity = capacity;
  ring->elemSize = elemSize;
  ring->isEmpty = 1;
  ring->isFull = 0;
  ring->count = 0;
  ring->readIndex = 0;
  ring->writeIndex = 0;
  // Both totals start at 1, so they stay equal while nothing has been queued.
  ring->dequeuedTotal = 1;
  ring->enqueuedTotal = 1;
}

void RingBufferClear(tagRingBuffer* ring) {
  ring->isEmpty = 1;
  ring->isFull = 0;
  ring->count = 0;
  ring->readIndex = 0;
  ring->writeIndex = 0;
  ring->dequeuedTotal = ring->enqueuedTotal;
}

void RingBufferEnqueue(tagRingBuffer* ring, const void* elem) {
  if (ring->capacity == 0) return;  // never set up
  // A null elem only advances the ring, for a slot the caller already wrote in place.
  if (elem != nullptr) std::memcpy(slot(ring, ring->writeIndex), elem, ring->elemSize);
  // For example, capacity 128 and writeIndex 127 wrap to 0.
  ring->writeIndex = (ring->writeIndex + 1) % ring->capacity;
  ++ring->enqueuedTotal;
  ++ring->count;
  ring->isEmpty = 0;
  ring->isFull = ring->count == ring->capacity ? 1 : 0;
}

void RingBufferDequeue(tagRingBuffer* ring, void* out) {
  if (ring->capacity == 0) return;
  if (out != nullptr) std::memcpy(out, slot(ring, ring->readIndex), ring->elemSize);
  ring->readIndex = (ring->readIndex + 1) % ring->capacity;
  ++ring->dequeuedTotal;
  --ring->count;
  ring->isEmpty = ring->count == 0 ? 1 : 0;
  ring->isFull = 0;
}

void RingBufferMdqueue(tagRingBuffer* ring, const void* elem, std::uint32_t offset) {
  if (ring->capacity == 0 || elem == nullptr) return;
  std::memcpy(RingBufferAt(ring, offset), elem, ring->elemSize);
}
