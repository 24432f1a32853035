#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "lib/common/ipc/emergency_stop_state.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/checks/one_integer.h"
#include "modules/rpc_api/client_watch.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/moves/queue_gate.h"
#include "modules/rpc_api/status/record_view.h"
#include "modules/rpc_api/slide_rail.h"

// Wait (a timed pause queued between moves), Sync (until the command queue
// has run empty) and SyncAll (then until the slide axis has finished too).

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

constexpr int kMaxWaitMs = 3600000;
constexpr std::uint32_t kAxisAllDone = 17;
constexpr auto kQueuePoll = 10ms;
constexpr auto kAxisPoll = 50ms;
// How long the queue index may stay one short of a finished last motion: the
// kernel moves it on at its next cycle, which a busy machine may hold back.
constexpr auto kIndexLagBound = 2s;

// The kernel's current queue index; nothing when it cannot be read.
std::optional<std::uint64_t> currentQueueIndex() {
  const Reply<std::uint64_t> read = request<std::uint64_t, Fit::kAtLeast>(&PluginBase::alloc_GetQueuedCmdCurrentIndex);
  if (!read) return std::nullopt;
  return *read;
}

// Nothing queued runs while an emergency stop is pressed: -1 at once.
bool refusedUnderEmergencyStop(std::string& reply) {
  if (!robot_map::stopHolds(robotMap::instance())) return false;
  reply = kFailedReply;
  RPC_LOG_ERROR("sync refused: an emergency stop is pressed");
  return true;
}

}  // namespace

void MoveCommands::Wait(const Args& args, std::string& reply) {
  int time = 0;
  if (!oneIntegerArg(args, 0, kMaxWaitMs, nullptr, time).answer(reply)) return;
  const tagWAITCmd wait{static_cast<std::uint32_t>(time)};
  const CommandResult queued = sendOnly(request(&PluginBase::alloc_SetWAITCmd, &wait, 1),
                                        "alloc_SetWAITCmd(&WaitParam, isQueue) error ,pack is nullptr");
  RPC_LOG_INFO("wait {} ms", time);
  reply = queued ? kDoneReply : kFailedReply;
}

// 0 once every move before it ran; -1 when they will not (an alarm, the
// robot disabled, the queue stopped, or emptied by a stop-and-clear before
// the last one was reached) or nobody is left for the answer (the client's
// connection reset, the server stopping). A pause keeps it waiting:
// Continue() on the other port ends the pause.
void MoveCommands::Sync(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(0)).answer(reply)) return;
  if (refusedUnderEmergencyStop(reply)) return;
  if (dragTeaching()) {
    reply = kFailedReply;
    RPC_LOG_ERROR("sync refused: drag teaching is on, nothing queued runs");
    return;
  }
  // Since when the queue has been found empty with the index short.
  bool indexShort = false;
  std::chrono::steady_clock::time_point shortSince{};
  for (;;) {
    // Taken before the queue is asked whether it ran empty: a move that
    // another client queues in between is not one this answer covers.
    const std::uint64_t last = lastQueuedMotion();
    const Reply<std::uint8_t> allDone = request<std::uint8_t, Fit::kAtLeast>(&PluginBase::alloc_GetCmdAllDone);
    const bool done = allDone && *allDone != 0;
    const QueueProgress progress = queueProgress();
    if (progress == QueueProgress::kAlarm) {
      reply = kFailedReply;
      RPC_LOG_ERROR("sync ends: an alarm is raised");
      return;
    }
    if (done) {
      // Nothing queued by this process, or an index that cannot be read:
      // nothing to tell.
      const std::optional<std::uint64_t> current = last == 0 ? std::nullopt : currentQueueIndex();
      if (!current || *current >= last) break;
      // The kernel marks a motion finished at its end and moves its queue
      // index on at its next cycle: an index one short on a running queue is
      // looked at again until that cycle has surely come. A pause ends the
      // motion under way the same way, which goes on at Continue(): one short
      // on a paused queue is waited out for as long as the pause lasts.
      // Further short, or on a queue that stands (its index moves no more),
      // the queue was emptied by a stop-and-clear before its last move ran.
      const auto now = std::chrono::steady_clock::now();
      if (!indexShort || progress == QueueProgress::kPaused) {
        indexShort = true;
        shortSince = now;
      }
      const bool waits = progress == QueueProgress::kRuns || progress == QueueProgress::kPaused;
      if (!waits || *current + 1 != last || now - shortSince > kIndexLagBound) {
        reply = kFailedReply;
        RPC_LOG_ERROR("sync ends: the queue was cleared before its moves ran");
        return;
      }
      std::this_thread::sleep_for(kQueuePoll);
      continue;
    }
    indexShort = false;
    if (progress == QueueProgress::kDisabled || progress == QueueProgress::kStopped) {
      reply = kFailedReply;
      RPC_LOG_ERROR("sync ends: the robot is disabled or its queue stopped, with commands left");
      return;
    }
    if (clientGone()) {
      reply = kFailedReply;
      RPC_LOG_ERROR("sync ends: the client has gone or the server stops");
      return;
    }
    std::this_thread::sleep_for(kQueuePoll);
  }
  reply = kDoneReply;
}

// 0 once the queue has run empty (Sync's answer) and the slide rail has
// finished its commands; -1 when that will not come: Sync's failure, an
// alarm (a rail whose drive faulted raises one), or a rail switched on in the
// project whose driver answers with a failure (an absent driver finishes
// nothing). Without a rail the link answers as for an absent driver:
// finished, and its failure means nothing.
void MoveCommands::SyncAll(const Args& args, std::string& reply) {
  if (refusedUnderEmergencyStop(reply)) return;
  Sync(args, reply);
  if (reply != kDoneReply) return;
  const bool rail = slideRailSwitchedOn();
  const stTramletCmd query{kAxisAllDone, {0}, 0};
  for (;;) {
    if (queueProgress() == QueueProgress::kAlarm) {
      reply = kFailedReply;
      RPC_LOG_ERROR("sync ends: an alarm is raised");
      return;
    }
    if (const Reply<ReplyBytes> read = request<ReplyBytes>(&PluginBase::alloc_GetExterAxisCmd, query, 0)) {
      const std::size_t bytes = static_cast<std::size_t>(read.bytes());
      const bool finished = bytes >= 1 && (*read)[0] != 0;
      std::int32_t status = 0;
      if (bytes >= 1 + sizeof status) std::memcpy(&status, read->data() + 1, sizeof status);
      if (status < 0) {
        if (!rail) return;
        reply = kFailedReply;
        RPC_LOG_ERROR("sync ends: the slide rail answers a failure: {}", status);
        return;
      }
      // The alarm is looked at again after the rail's answer: a rail that
      // stopped on its fault has not finished as asked.
      if (finished) {
        if (queueProgress() != QueueProgress::kAlarm) return;
        reply = kFailedReply;
        RPC_LOG_ERROR("sync ends: an alarm is raised");
        return;
      }
    }
    if (clientGone()) {
      reply = kFailedReply;
      RPC_LOG_ERROR("sync ends: the client has gone or the server stops");
      return;
    }
    std::this_thread::sleep_for(kAxisPoll);
  }
}

}  // namespace zelor::modules::rpcExecuteApis
