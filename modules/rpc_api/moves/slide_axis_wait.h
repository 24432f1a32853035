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
  kStopped,    // a pause of the robot ended in a stop, not a continue
};

// Longest time the axis may show no progress (index or position) before
// the wait gives up: a frozen driver publishes nothing new. Time the robot
// is paused does not count: a pause holds the rail too, until a continue
// takes it on or a stop ends the wait.
inline constexpr std::chrono::seconds kAxisStallLimit{10};

// The axis's alarm words (alarm code, alarm flags) now; false without a
// reply.
bool axisAlarm(std::uint16_t words[2]);

// Waits until the axis's finished index reaches index, then checks that the
// axis stands at target. Ends early on a failure, on an alarm beyond the
// words `before` held when the move was sent, on a stall, and on a stop that
// ends a pause.
AxisWait waitForAxis(std::uint32_t index, float target, const std::uint16_t before[2],
                     std::chrono::milliseconds stallLimit = kAxisStallLimit);

const char* describe(AxisWait end);

}  // namespace zelor::modules::rpcExecuteApis
