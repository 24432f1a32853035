#include "modules/rpc_api/moves/queue_gate.h"

#include <atomic>
#include <cstring>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/protocol/command_ids.h"
#include "lib/common/protocol/packet.h"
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

}  // namespace

std::optional<std::string_view> queueRefusal() {
  switch (queueProgress()) {
    case QueueProgress::kDisabled: return "the robot is not enabled";
    case QueueProgress::kStopped: return "the queue is stopped";
    case QueueProgress::kRuns:
    case QueueProgress::kPaused:
    case QueueProgress::kAlarm: break;
  }
  return std::nullopt;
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
