#include "modules/rpc_api/moves/queue_gate.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "lib/common/ipc/emergency_stop_state.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/protocol/command_ids.h"
#include "lib/common/protocol/packet.h"
#include "modules/exchange/queue_room.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/script/lua_processes.h"
#include "modules/rpc_api/status/record_view.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

// Modes of a robot whose drives are on (enable, drag, running, error, pause, jog).
bool enabledMode(std::int32_t mode) { return mode == kModeEnabled || (mode >= 6 && mode <= 11 && mode != 8); }

// A pause holds the queue: the kernel's pause flag, or a script paused
// (Pause(), PauseScript(), the pendant's suspend).
bool pauseHolds(const RecordView& view) {
  return view.paused != 0 || robotMap::instance().loadWord(robot_map::kScriptStatus) == 2;
}

std::atomic<std::uint64_t> gLastQueuedMotion{0};

// Before the data server's first record only its disabled word tells.
bool disabledWord() { return robotMap::instance().loadWord(robot_map::kIsDisabled) != 0; }

// Joint limit alarms: raised while a joint stands beyond its soft limit and
// gone once a jog has brought it back, never by ClearError(); the jog's stop
// clears the queue.
constexpr std::uint16_t kFirstLimitAlarm = 64;
constexpr std::uint16_t kLastLimitAlarm = 71;

// The alarm the data server shows (input register 0: its own alarms first,
// then the kernel's lowest).
bool limitAlarmShown() {
  auto* code = reinterpret_cast<std::uint16_t*>(robotMap::instance().entry() + robot_map::inputRegister(0));
  const std::uint16_t alarm = std::atomic_ref<std::uint16_t>(*code).load(std::memory_order_relaxed);
  return alarm >= kFirstLimitAlarm && alarm <= kLastLimitAlarm;
}

}  // namespace

std::optional<std::string_view> queueRefusal() {
  // The stop clears the queue before the records show the drives off.
  if (robot_map::stopHolds(robotMap::instance())) return "an emergency stop is pressed";
  if (dragTeaching()) return "drag teaching is on: StopDrag() first";
  switch (queueProgress()) {
    case QueueProgress::kDisabled: return "the robot is not enabled";
    case QueueProgress::kStopped: return "the queue is stopped";
    case QueueProgress::kRuns:
    case QueueProgress::kPaused: break;
    case QueueProgress::kAlarm:
      // A move taken now would be dropped on the way out of the alarm.
      if (limitAlarmShown()) return "a joint is beyond its limit: the jog out of it clears the queue";
      break;
  }
  return std::nullopt;
}

bool queueHasRoom(std::size_t packets) {
  const Reply<std::uint32_t> read = request<std::uint32_t>(&PluginBase::alloc_GetQueuedCmdLeftSpace);
  if (!read) {
    RPC_LOG_ERROR("the kernel's queue room could not be read: {} queued packet(s) not sent", packets);
    return false;
  }
  const std::uint32_t answer = *read;
  if (read.bytes() < static_cast<int>(sizeof answer)) {
    RPC_LOG_ERROR("the kernel's queue room came back without its value: {} queued packet(s) not sent", packets);
    return false;
  }
  // A program may queue beside this one unseen. Pause() marks the script word
  // without a program, so an interpreter is looked for too; only when the
  // answer leaves a doubt.
  const bool othersQueue = answer < interface::QueueRoom::kWindow &&
                           (robotMap::instance().loadWord(robot_map::kScriptStatus) == 1 || !luaInterpreters().empty());
  const std::uint32_t room =
      interface::queueRoom().afterLeftSpace(answer, std::chrono::steady_clock::now(), othersQueue);
  if (room >= packets) return true;
  RPC_LOG_ERROR("the kernel's queue has room for {} and the command queues {}: refused (left space {})", room,
                packets, answer);
  return false;
}

bool queuesMotion(std::uint16_t cmdId, std::uint8_t ctrl) {
  if ((ctrl & kCtrlQueued) == 0) return false;
  using enum CommandId;
  for (const CommandId id : {PTPCmd, PTPWithLCmd, PTPPOCmd, PTPPOWithLCmd, CPCmd, CPLECmd, ARCCmd, CircleCmd, WAITCmd,
                             TRIGCmd}) {
    if (cmdId == wireId(id)) return true;
  }
  return false;
}

QueueProgress queueProgress() {
  if (robot_map::stopHolds(robotMap::instance())) return QueueProgress::kDisabled;
  const std::optional<RecordView> view = currentRecordView();
  if (!view || view->mode == 0) return disabledWord() ? QueueProgress::kDisabled : QueueProgress::kRuns;
  if (view->mode == kModeAlarm) return QueueProgress::kAlarm;
  if (!enabledMode(view->mode)) return QueueProgress::kDisabled;
  if (view->runQueued == 0) return pauseHolds(*view) ? QueueProgress::kPaused : QueueProgress::kStopped;
  return QueueProgress::kRuns;
}

void noteQueuedMotion(const Packet& reply) {
  std::uint64_t index = 0;
  if (reply.paramBytes() < static_cast<int>(sizeof index)) return;
  std::memcpy(&index, reply.params, sizeof index);
  gLastQueuedMotion.store(index);
}

std::uint64_t lastQueuedMotion() { return gLastQueuedMotion.load(); }

}  // namespace zelor::modules::rpcExecuteApis
