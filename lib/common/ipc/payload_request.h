#pragma once

// The servo and payload request memory: a payload (or servo parameter set)
// written by a remote command, the enable sequence or a script, and carried
// out by the data server once its request flag is 1.
//
// The flag hands the record over between processes. A writer claims it from
// free to kPayloadWriting (compare-and-swap), so no other writer and no
// reader touches the record while it is written, fills the record and sets
// kPayloadReady last (release). The reader copies the record only on ready
// (acquire) and, once it has carried it out, sets it free again by
// compare-and-swap from ready. A writer that finds a request still waiting
// or another writer at work waits a bounded time and then gives up, so a
// request is never overwritten before it is taken nor read half-written.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "install_paths.h"

namespace zelor::common::ipc {

// System V shared memory ftok(kPayloadKeyPath, kPayloadKeyId), created 0666
// by whichever program attaches first.
inline constexpr const char* kPayloadKeyPath = zelor::paths::kRoot;
inline constexpr int kPayloadKeyId = 67;
inline constexpr std::size_t kPayloadMemoryBytes = 4096;

// Values of the flag byte. Only kPayloadReady is a request; any value other
// than ready and writing (0 after creation) leaves the record free.
inline constexpr std::uint8_t kPayloadFree = 0;
inline constexpr std::uint8_t kPayloadReady = 1;
inline constexpr std::uint8_t kPayloadWriting = 2;

// How long a writer waits for the reader to take the last request: the data
// server looks every 200 ms.
inline constexpr std::chrono::milliseconds kPayloadPublishWait{2000};

struct PayloadRequest {
  std::int32_t servoParamIndex;
  std::uint8_t request;  // kPayloadReady: a new request waits
  std::uint8_t reserved[3];
  float inertiaX;  // load centre x
  float inertiaY;  // load centre y
  float inertiaZ;  // written, not applied
  float payload;   // kilograms
  std::uint32_t reserved2;
};
static_assert(sizeof(PayloadRequest) == 28);
static_assert(offsetof(PayloadRequest, request) == 4);
static_assert(offsetof(PayloadRequest, inertiaX) == 8);
static_assert(offsetof(PayloadRequest, inertiaY) == 12);
static_assert(offsetof(PayloadRequest, inertiaZ) == 16);
static_assert(offsetof(PayloadRequest, payload) == 20);

namespace detail {

inline std::atomic_ref<std::uint8_t> payloadFlag(const void* memory) {
  return std::atomic_ref<std::uint8_t>(
      const_cast<PayloadRequest*>(static_cast<const PayloadRequest*>(memory))->request);
}

// Every byte of the record but the flag, which only atomic accesses touch.
inline void copyAroundFlag(void* to, const void* from) {
  constexpr std::size_t kFlag = offsetof(PayloadRequest, request);
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  std::memcpy(t, f, kFlag);
  std::memcpy(t + kFlag + 1, f + kFlag + 1, sizeof(PayloadRequest) - kFlag - 1);
}

}  // namespace detail

// Publishes the record at the start of the attached memory: claims the flag
// once it is free, writes the values, then sets the flag to ready (release),
// so a reader that sees ready (acquire) sees the whole record. False, with
// nothing written, when the last request was not taken (or another writer
// kept the claim) within wait.
[[nodiscard]] inline bool publishPayloadRequest(void* memory, const PayloadRequest& record,
                                                std::chrono::milliseconds wait = kPayloadPublishWait) {
  std::atomic_ref<std::uint8_t> flag = detail::payloadFlag(memory);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::uint8_t seen = flag.load(std::memory_order_relaxed);
    if (seen != kPayloadReady && seen != kPayloadWriting) {
      // Acquire: the reader's copy of the last request is complete.
      if (flag.compare_exchange_weak(seen, kPayloadWriting, std::memory_order_acquire, std::memory_order_relaxed))
        break;
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  detail::copyAroundFlag(memory, &record);
  flag.store(kPayloadReady, std::memory_order_release);
  return true;
}

// True once a request waits; pairs with publishPayloadRequest.
inline bool payloadRequestWaiting(const void* memory) {
  return detail::payloadFlag(memory).load(std::memory_order_acquire) == kPayloadReady;
}

// The record as published; read only after payloadRequestWaiting said so, and
// before clearPayloadRequest. The flag reads as kPayloadReady.
inline PayloadRequest readPayloadRequest(const void* memory) {
  PayloadRequest record{};
  detail::copyAroundFlag(&record, memory);
  record.request = kPayloadReady;
  return record;
}

// The reader's end of a request: ready back to free (release, after the copy),
// so writers may post again. Only ready is cleared; false when the flag was not
// ready, which leaves it as it was.
inline bool clearPayloadRequest(void* memory) {
  std::uint8_t expected = kPayloadReady;
  return detail::payloadFlag(memory).compare_exchange_strong(expected, kPayloadFree, std::memory_order_release,
                                                             std::memory_order_relaxed);
}

}  // namespace zelor::common::ipc
