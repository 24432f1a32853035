#include "modules/rpc_api/control/queue_pause.h"

#include <array>
#include <chrono>
#include <optional>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/status/record_view.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

// The kernel's alarm map: alarm n is bit n % 8 of byte n / 8.
using AlarmMap = std::array<std::uint8_t, 32>;
constexpr unsigned kConveyorPauseAlarm = 106;
// The records follow every 3.9 ms.
constexpr auto kShownBound = 1000ms;

}  // namespace

PauseOutcome pauseOutcome() {
  const Reply<AlarmMap> read = request<AlarmMap, Fit::kAtLeast>(&PluginBase::alloc_GetAlarmsState);
  if (!read) {
    RPC_LOG_ERROR("alloc_GetAlarmsState() error ,pack is nullptr: the pause is taken as done");
    return PauseOutcome::kTaken;
  }
  const AlarmMap& alarms = *read;
  const bool refused = (alarms[kConveyorPauseAlarm / 8] >> (kConveyorPauseAlarm % 8) & 1u) != 0;
  return refused ? PauseOutcome::kConveyorRefused : PauseOutcome::kTaken;
}

void awaitPauseShown(std::uint64_t after) {
  if (!recordWritten()) return;
  const std::optional<RecordView> last = awaitRecord(
      after, kShownBound, [](const RecordView& view) { return view.runQueued == 0 || view.mode == kModeAlarm; });
  if (!last || (last->runQueued != 0 && last->mode != kModeAlarm)) {
    RPC_LOG_ERROR("the records still show the queue running {} ms after the pause", kShownBound.count());
  }
}

}  // namespace zelor::modules::rpcExecuteApis
