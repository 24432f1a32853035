#include "modules/rpc_api/moves/slide_axis_wait.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/moves/queue_gate.h"

// The slide axis's progress as the kernel's link reports it: its finished
// index, position and alarm words, each one query of the external-axis
// command.

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kAxisPosition = 13;
constexpr std::uint32_t kAxisAlarm = 14;
constexpr std::uint32_t kAxisFinishedIndex = 16;
constexpr std::size_t kQueryReplyBytes = 8;
constexpr auto kProgressPoll = 50ms;
// The driver moves to whole pulses and publishes single-precision units.
constexpr double kTargetTolerance = 1e-2;

// One query: its 4-byte value and its status, or nothing when no reply of
// the query's length came.
struct AxisQuery {
  std::uint8_t value[4];
  std::int32_t status;
};

std::optional<AxisQuery> query(std::uint32_t code) {
  const Reply<ReplyBytes> read = request<ReplyBytes>(&PluginBase::alloc_GetExterAxisCmd, stTramletCmd{code, {0}, 0}, 0);
  if (!read || static_cast<std::size_t>(read.bytes()) != kQueryReplyBytes) return std::nullopt;
  AxisQuery q{};
  std::memcpy(q.value, read->data(), sizeof q.value);
  std::memcpy(&q.status, read->data() + 4, sizeof q.status);
  return q;
}

std::optional<float> axisPosition() {
  const std::optional<AxisQuery> q = query(kAxisPosition);
  if (!q || q->status < 0) return std::nullopt;
  float position = 0.0F;
  std::memcpy(&position, q->value, sizeof position);
  return position;
}

// An alarm code the move did not start with, or a flag it did not.
bool newAlarm(const std::uint16_t now[2], const std::uint16_t before[2]) {
  return (now[0] != 0 && now[0] != before[0]) || (now[1] & ~before[1]) != 0;
}

}  // namespace

bool axisAlarm(std::uint16_t words[2]) {
  const std::optional<AxisQuery> q = query(kAxisAlarm);
  if (!q) return false;
  std::memcpy(words, q->value, 2 * sizeof words[0]);
  return true;
}

AxisWait waitForAxis(std::uint32_t index, float target, const std::uint16_t before[2],
                     std::chrono::milliseconds stallLimit) {
  std::optional<std::uint32_t> lastIndex;
  std::optional<float> lastPosition;
  auto progressed = Clock::now();
  bool paused = false;
  for (;; std::this_thread::sleep_for(kProgressPoll)) {
    std::uint16_t alarm[2] = {0, 0};
    if (axisAlarm(alarm) && newAlarm(alarm, before)) return AxisWait::kAlarm;

    // Every pause of the robot pauses the rail as well, and a continue takes
    // it on to its target: the stall limit counts from the pause's end. A
    // pause that ends in a stop (End(), a script's stop, a disable, an
    // emergency stop) leaves the rail where it is.
    const QueueProgress robot = queueProgress();
    const bool stoppedNow = robot == QueueProgress::kStopped || robot == QueueProgress::kDisabled;
    if (paused && stoppedNow) return AxisWait::kStopped;
    paused = robot == QueueProgress::kPaused;
    if (paused) progressed = Clock::now();

    // The position after the index: read from the same or a later status.
    const std::optional<AxisQuery> finished = query(kAxisFinishedIndex);
    const std::optional<float> position = axisPosition();
    if (finished && finished->status < 0) return AxisWait::kRefused;
    std::optional<std::uint32_t> done;
    if (finished) {
      std::uint32_t value = 0;
      std::memcpy(&value, finished->value, sizeof value);
      done = value;
    }
    if (done && *done >= index) {
      if (position && std::fabs(static_cast<double>(*position) - target) <= kTargetTolerance) {
        return AxisWait::kArrived;
      }
      return AxisWait::kElsewhere;
    }

    const bool moved = position && (!lastPosition || *position != *lastPosition);
    const bool counted = done && (!lastIndex || *done != *lastIndex);
    if (moved || counted) progressed = Clock::now();
    if (position) lastPosition = position;
    if (done) lastIndex = done;
    if (Clock::now() - progressed >= stallLimit) return AxisWait::kStalled;
  }
}

const char* describe(AxisWait end) {
  switch (end) {
    case AxisWait::kArrived:
      return "arrived";
    case AxisWait::kRefused:
      return "the axis reported a failure";
    case AxisWait::kAlarm:
      return "the axis raised an alarm";
    case AxisWait::kElsewhere:
      return "the axis stands off its target";
    case AxisWait::kStalled:
      return "the axis made no progress";
    case AxisWait::kStopped:
      return "the robot was stopped during its pause";
  }
  return "?";
}

}  // namespace zelor::modules::rpcExecuteApis
