#include <chrono>
#include <cstring>
#include <thread>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/client_watch.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/moves/queue_gate.h"
#include "modules/rpc_api/settings/one_integer.h"

// Wait (a timed pause queued between moves), Sync (until the command queue
// has run empty) and SyncAll (then until the slide axis has finished too).

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

constexpr int kMaxWaitMs = 3600000;
constexpr std::uint32_t kAxisAllDone = 17;
constexpr auto kQueuePoll = 10ms;
constexpr auto kAxisPoll = 50ms;

// Whether the kernel's current queue index has reached `last`, the last
// motion this process had queued; true when the index cannot be read
// (nothing to tell).
bool reachedLastMotion(rpcExecuteApi& api, std::uint64_t last) {
  if (last == 0) return true;
  Packet* packet = api.alloc_GetQueuedCmdCurrentIndex();
  if (packet == nullptr) return true;
  std::uint64_t current = last;
  if (replyParamBytes(packet) >= sizeof current) std::memcpy(&current, packet->params, sizeof current);
  api.freePluginPacket(packet);
  return current >= last;
}

}  // namespace

void rpcExecuteApi::Wait(const Args& args, std::string& reply) {
  const std::optional<int> time = oneIntegerArg(args, reply, 0, kMaxWaitMs, nullptr);
  if (!time) return;
  const tagWAITCmd wait{static_cast<std::uint32_t>(*time)};
  const bool queued =
      packetArrived(Instance().alloc_SetWAITCmd(&wait, 1), "alloc_SetWAITCmd(&WaitParam, isQueue) error ,pack is nullptr");
  RPC_LOG_INFO("wait {} ms", *time);
  reply = queued ? kDoneReply : kFailedReply;
}

// 0 once every move before it ran; -1 when they will not (an alarm, the
// robot disabled, the queue stopped, or emptied by a stop-and-clear before
// the last one was reached) or nobody is left for the answer (the client's
// connection reset, the server stopping). A pause keeps it waiting:
// Continue() on the other port ends the pause.
void rpcExecuteApi::Sync(const Args& args, std::string& reply) {
  logArgs(args);
  if (!args.empty()) {
    reply = errorReply(kCountErrorId);
    RPC_LOG_ERROR("the number of params is wrong: {}", reply);
    return;
  }
  rpcExecuteApi& api = Instance();
  // Polls that found the queue empty short of the last motion.
  int shortOfLast = 0;
  for (;;) {
    // Taken before the queue is asked whether it ran empty: a move that
    // another client queues in between is not one this answer covers.
    const std::uint64_t last = lastQueuedMotion();
    Packet* packet = api.alloc_GetCmdAllDone();
    bool done = false;
    if (packet != nullptr) {
      done = replyParamBytes(packet) >= 1 && packet->params[0] != 0;
      api.freePluginPacket(packet);
    }
    const QueueProgress progress = queueProgress();
    if (progress == QueueProgress::kAlarm) {
      reply = kFailedReply;
      RPC_LOG_ERROR("sync ends: an alarm is raised");
      return;
    }
    if (done) {
      if (reachedLastMotion(api, last)) break;
      // The kernel marks a motion finished at its end and moves its queue
      // index on at its next cycle: a running queue is looked at again after
      // a poll before the moves count as cleared. A queue that stands moves
      // its index no more: emptied by a stop-and-clear, its last move never
      // reached.
      if (progress != QueueProgress::kRuns || ++shortOfLast > 1) {
        reply = kFailedReply;
        RPC_LOG_ERROR("sync ends: the queue was cleared before its moves ran");
        return;
      }
      std::this_thread::sleep_for(kQueuePoll);
      continue;
    }
    shortOfLast = 0;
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

void rpcExecuteApi::SyncAll(const Args& args, std::string& reply) {
  Sync(args, reply);
  rpcExecuteApi& api = Instance();
  const stTramletCmd query{kAxisAllDone, {0}, 0};
  for (;;) {
    Packet* packet = api.alloc_GetExterAxisCmd(query, 0);
    bool done = false;
    if (packet != nullptr) {
      std::int32_t status = 0;
      if (replyParamBytes(packet) >= 1 + sizeof status) std::memcpy(&status, packet->params + 1, sizeof status);
      done = (replyParamBytes(packet) >= 1 && packet->params[0] != 0) || status < 0;
      api.freePluginPacket(packet);
    }
    if (done) return;
    if (clientGone()) {
      reply = kFailedReply;
      RPC_LOG_ERROR("sync ends: the client has gone or the server stops");
      return;
    }
    std::this_thread::sleep_for(kAxisPoll);
  }
}

}  // namespace zelor::modules::rpcExecuteApis
