/*
 * Tells whether the robot is in alarm and reacts when a collision starts or ends. inAlarmNow
 * checks, in order, the controller alarm flag, the kernel's alarm byte image, each joint's error
 * word in the shared record and the auxiliary-axis fault bit, and returns true at the first one
 * found. reactToCollision acts only when the collision mask changes between zero and nonzero, and
 * keeps the last mask in lastCollision_ for the next call.
 */
#include <atomic>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/alarm_words.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"

namespace {
using alarm_words::kAuxFaultBit;
using alarm_words::kJoints;
using alarm_words::loadWord;
}  // namespace

bool DataSubProcess::inAlarmNow() {
  // The flag, not the set: this runs on the host's cycle.
  if (controllerAlarm_.load()) return true;
  std::uint8_t bytes[kernel_images::kAlarmBytes];
  kernel_images::alarms(bytes);
  for (std::uint8_t b : bytes) {
    if (b != 0) return true;
  }
  // Without a record the joint error words are skipped.
  if (AxesGroupRef* record = robotData_.load()) {
    for (int j = 0; j < kJoints; ++j) {
      if (loadWord(record->m_Joints[j].m_ErrorCode) != 0) return true;
    }
  }
  return (auxStatus_.load() & kAuxFaultBit) != 0;
}

void DataSubProcess::setCollisionAlarm(std::uint32_t mask, int otherwise) {
  // A nonzero mask always sets alarm 1; otherwise the caller's value passes through, e.g. mask 0
  // and otherwise 3 give SetAlarm(3).
  RobotStates::Instance().SetAlarm(static_cast<std::uint16_t>(mask != 0 ? 1 : otherwise));
}

void DataSubProcess::reactToCollision(std::uint32_t mask) {
  robotMap& map = robotMap::instance();
  // Rising edge only: mask 4 after 0 acts, but mask 4 after 4 does nothing.
  if (mask != 0 && lastCollision_ == 0) {
    // A nonzero stop type stops and clears the queue; zero only pauses it.
    if (jsonReader.collisionStop.stopType != 0) {
      DATA_LOG(kInfo, "碰撞检测 Stop");
      if (Packet* p = alloc_SetQueuedCmdStopClear()) {
        freePluginPacket(p);
      } else {
        DATA_LOG(kError, "alloc_SetQueuedCmdStopClear() error");
      }
      DATA_LOG(kInfo, "luaState to {}", lastDebuggerCommand());
      map.storeWord(robot_map::kScriptStatus, 0);
      if (Packet* p = alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kStop, {0}, 0}, 0)) {
        freePluginPacket(p);
      } else {
        DATA_LOG(kError, "alloc_SetExterAxisCmd(cmd) error");
      }
    } else {
      DATA_LOG(kInfo, "碰撞检测 Pause");
      if (Packet* p = alloc_SetQueuedCmdStopExec()) {
        freePluginPacket(p);
      } else {
        DATA_LOG(kError, "alloc_SetQueuedCmdStopExec() error");
      }
      // Only a running script (1) becomes paused (2) and the pause is noted; other values stay as
      // they are.
      if (map.loadWord(robot_map::kScriptStatus) == 1) {
        map.storeWord(robot_map::kScriptStatus, 2);
        map.storeWord(robot_map::kPauseCopy, 1);
      }
      if (Packet* p = alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kPause, {0}, 0}, 0)) {
        freePluginPacket(p);
      } else {
        DATA_LOG(kError, "alloc_SetExterAxisCmd(cmd) error");
      }
    }
  } else if (mask == 0 && lastCollision_ != 0) {
    DATA_LOG(kInfo, "Clear collision flag,m_isResetCollision:{},m_luaState:{}", isResetCollision_.load(),
             lastDebuggerCommand());
  }
  // Stored on every call, so the next call compares against this mask.
  lastCollision_ = mask;
}

