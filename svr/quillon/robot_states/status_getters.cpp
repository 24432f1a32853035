#include <atomic>
#include <cstdint>

#include "lib/common/ipc/emergency_stop_state.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/robot_states/robot_states.h"

namespace {

constexpr std::uint32_t kGroupStateDrag = 10;
constexpr std::int32_t kScriptPaused = 2;

// The axes-group record is the host's, written by its cycle while this
// thread reads: every word of it is read with one relaxed atomic access.
std::uint32_t loadWord(const std::uint32_t& word) {
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word)).load(std::memory_order_relaxed);
}

enum RobotMode : int {
  kNoRecord = 1,
  kBrakeReleased = 2,
  kDisabled = 4,  // drives off
  kEnabled = 5,   // enabled, the queue started, nothing moving
  kDrag = 6,
  kRunning = 7,
  kAlarm = 9,
  kPaused = 10,
  kJogging = 11,
};

}  // namespace

// Axis 0 ends in bit 4, axis 3 in bit 1; bit 0 is always clear.
std::uint8_t RobotStates::getBrakeStatus(const AxesGroupRef* ref) const {
  if (ref == nullptr) return 0;
  unsigned r = 0;
  for (const AxesGroupJoint& axis : ref->m_Joints)
    r = ((r | (loadWord(axis.m_ControlWord) != 0 ? 1u : 0u)) << 1) & 0xFEu;
  return static_cast<std::uint8_t>(r);
}

std::uint8_t RobotStates::getDragStatus(const AxesGroupRef* ref) const {
  return ref != nullptr && loadWord(ref->m_Joints[0].m_GroupState) == kGroupStateDrag ? 1 : 0;
}

std::uint8_t RobotStates::getRunningStatus() { return (~askStopStatus()) & 1u; }

int RobotStates::getRobotMode(AxesGroupRef* ref, RealTimeData_t* rec) {
  if (ref == nullptr || rec == nullptr) return kNoRecord;
  robotMap& map = robotMap::instance();
  if (GetAlarm() != 0) {
    map.storeWord(robot_map::kIsErr, 1);
    return kAlarm;
  }
  map.storeWord(robot_map::kIsErr, 0);
  if (getDragStatus(ref) != 0) return kDrag;
  if (rec->JogStatus != 0) return kJogging;
  // Running and paused are modes of drives that are on: with the drives off
  // (disabled, an emergency stop pressed) the queue's state says nothing.
  const bool drivesOn = map.loadWord(robot_map::kIsDisabled) == 0 && !robot_map::stopHolds(map);
  // Paused from the pause on (PauseScript(), Pause()), while the arm still
  // slows down to its stop. The script word alone does not hold the queue:
  // after Continue() (which leaves it) the queue runs and the mode says so.
  const bool queueStands = rec->RunQueuedCmd == 0;
  if (drivesOn && queueStands && map.loadWord(robot_map::kScriptStatus) == kScriptPaused) return kPaused;
  const int lua = askLuaState();
  const std::uint8_t stopped = askStopStatus();
  if (drivesOn && ((lua != 0 && (rec->RunQueuedCmd != 0 || stopped == 0)) || (lua == 0 && stopped == 0))) {
    return kRunning;
  }
  if (drivesOn && lua != 0 && rec->PauseCmdFlag != 0) return kPaused;
  if (drivesOn) {
    // Enabled with the queue standing: paused (a script paused, a motion
    // paused) or stopped (End(), a script's stop) until a start. Moves run
    // only in the enabled mode.
    if (rec->PauseCmdFlag != 0 || queueStands) return kPaused;
    return kEnabled;
  }
  for (const AxesGroupJoint& axis : ref->m_Joints) {
    if (loadWord(axis.m_ControlWord) == 1) return kBrakeReleased;
  }
  return kDisabled;
}
