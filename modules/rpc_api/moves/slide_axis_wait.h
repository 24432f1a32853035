#pragma once

#include <chrono>
#include <cstdint>

namespace zelor::modules::rpcExecuteApis {

// Why a wait for the slide axis ended.
enum class AxisWait {
  kArrived,    // the move finished at its target
  kRefused,    // the axis reported a failure (driver offline)
  kAlarm,      // the axis raised an alarm the move did not start with
  kElsewhere,  // the move counts as finished, but the axis stands off its target
  kStalled,    // neither index nor position changed for the stall limit
};

// Longest time the axis may show no progress (index or position) before
// the wait gives up: a frozen driver publishes nothing new.
inline constexpr std::chrono::seconds kAxisStallLimit{10};

// The axis's alarm words (alarm code, alarm flags) now; false without a
// reply.
bool axisAlarm(std::uint16_t words[2]);

// Waits until the axis's finished index reaches index, then checks that the
// axis stands at target. Ends early on a failure, on an alarm beyond the
// words `before` held when the move was sent, and on a stall.
AxisWait waitForAxis(std::uint32_t index, float target, const std::uint16_t before[2],
                     std::chrono::milliseconds stallLimit = kAxisStallLimit);

const char* describe(AxisWait end);

}  // namespace zelor::modules::rpcExecuteApis
