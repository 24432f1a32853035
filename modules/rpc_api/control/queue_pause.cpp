/*
 * Reads what a queue pause came to and waits for the records to show it. pauseOutcome reads the
 * kernel's alarm map under the pause's hold and maps alarm 106 to a refusal. awaitPauseShown then
 * waits, for at most kShownBound, for a record written after `after` that shows the queue standing
 * or an alarm.
 */
#include "modules/rpc_api/control/queue_pause.h"

#include <chrono>
#include <optional>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/control/listed_alarms.h"
#include "modules/rpc_api/status/record_view.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

constexpr unsigned kConveyorPauseAlarm = 106;
// The records follow every 3.9 ms.
constexpr auto kShownBound = 1000ms;

}  // namespace

PauseOutcome pauseOutcome() {
  const std::optional<KernelAlarms> alarms = kernelAlarms();
  // With no alarm map to read, nothing shows a refusal, so the pause counts as taken.
  if (!alarms) {
    RPC_LOG_ERROR("alloc_GetAlarmsState() error ,pack is nullptr: the pause is taken as done");
    return PauseOutcome::kTaken;
  }
  return alarmRaised(*alarms, kConveyorPauseAlarm) ? PauseOutcome::kConveyorRefused : PauseOutcome::kTaken;
}

void awaitPauseShown(std::uint64_t after) {
  // With no record written yet there is nothing to wait for, so it returns at once.
  if (!recordWritten()) return;
  const std::optional<RecordView> last = awaitRecord(
      after, kShownBound, [](const RecordView& view) { return view.runQueued == 0 || view.mode == kModeAlarm; });
  // The predicate is tested again on the returned record: no record, or one still showing the
  // queue running outside alarm mode, is logged.
  if (!last || (last->runQueued != 0 && last->mode != kModeAlarm)) {
    RPC_LOG_ERROR("the records still show the queue running {} ms after the pause", kShownBound.count());
  }
}

}  // namespace zelor::modules::rpcExecuteApis
