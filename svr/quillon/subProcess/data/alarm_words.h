#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// The alarm numbers and words the data server's alarm set and the members
// that raise, clear and decide its alarms share.
namespace alarm_words {

inline constexpr int kJoints = 4;
inline constexpr std::uint32_t kAuxFaultBit = 1u << 2;
inline constexpr int kAuxAlarm = 20482;
// Raised by the remote emergency stop.
inline constexpr int kRemoteEStopAlarm = 85;
// The axis status bits that are alarms (20480 + bit).
inline constexpr std::uint32_t kAuxAlarmBits = 0xFF;
// The driver takes a clear among its commands: between two of its 30 ms
// status passes, after a move it tracks has ended.
inline constexpr auto kAuxClearBound = std::chrono::milliseconds(2500);

inline std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A word of the host's record, written by the host's cycle.
inline std::uint32_t loadWord(std::uint32_t& w) {
  return std::atomic_ref<std::uint32_t>(w).load(std::memory_order_relaxed);
}

}  // namespace alarm_words
