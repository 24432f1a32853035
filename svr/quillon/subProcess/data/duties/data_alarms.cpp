#include <atomic>
#include <chrono>
#include <cstring>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace {

constexpr int kJoints = 4;
constexpr std::uint32_t kAuxFaultBit = 1u << 2;
constexpr int kAuxAlarm = 20482;
// Raised by the remote emergency stop.
constexpr int kRemoteEStopAlarm = 85;
// The axis status bits that are alarms (20480 + bit).
constexpr std::uint32_t kAuxAlarmBits = 0xFF;
// The driver takes a clear among its commands: between two of its 30 ms
// status passes, after a move it tracks has ended.
constexpr auto kAuxClearBound = std::chrono::milliseconds(2500);

std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint32_t loadWord(std::uint32_t& w) { return std::atomic_ref<std::uint32_t>(w).load(std::memory_order_relaxed); }


}  // namespace

// The set's lock is never held across a log write: the stop duty raises
// alarms too, and waits for nothing but the set itself.
void DataSubProcess::setAlarm(int id) {
  {
    std::lock_guard<std::mutex> lock(alarmMutex_);
    alarms_.insert(id);
    controllerAlarm_.store(true);
  }
  DATA_LOG(kInfo, "GET ALARMS: alarm ID: {}\n", id);
}

const char* DataSubProcess::clearAlarmSet() {
  std::set<int> cleared;
  auxClearSince_.store(steadyNow());
  // The remote stop's alarm stays while its input reads pressed: its cause
  // persists.
  const bool remoteStopHeld = remoteStopInput();
  {
    std::lock_guard<std::mutex> lock(alarmMutex_);
    cleared.swap(alarms_);
    if (remoteStopHeld && cleared.erase(kRemoteEStopAlarm) != 0) alarms_.insert(kRemoteEStopAlarm);
    controllerAlarm_.store(!alarms_.empty());
  }
  // A remote stop's alarm cleared lets go of the stop.
  storeEmergencyWord();
  for (int id : cleared) DATA_LOG(kInfo, "Clear ALARMS: alarm ID: {}\n", id);
  if (!remoteStopHeld) return nullptr;
  static constexpr const char* kHeld = "alarm 85 stays: the remote emergency-stop input is pressed";
  DATA_LOG(kError, "{}", kHeld);
  return kHeld;
}

std::set<int> DataSubProcess::getAlarmSet() const {
  std::lock_guard<std::mutex> lock(alarmMutex_);
  return alarms_;
}

void DataSubProcess::setAuxStatus(std::uint32_t status) {
  std::int64_t since = auxClearSince_.load();
  if (since != 0 && (status & kAuxAlarmBits) != 0 &&
      steadyNow() - since < std::chrono::nanoseconds(kAuxClearBound).count()) {
    status &= ~kAuxAlarmBits;
  } else if (since != 0) {
    // Shown, or no longer waited for; a newer clear keeps its own wait.
    auxClearSince_.compare_exchange_strong(since, 0);
  }
  auxStatus_ = status;
}

bool DataSubProcess::inAlarmNow() {
  // The flag, not the set: this runs on the host's cycle.
  if (controllerAlarm_.load()) return true;
  std::uint8_t bytes[kernel_images::kAlarmBytes];
  kernel_images::alarms(bytes);
  for (std::uint8_t b : bytes) {
    if (b != 0) return true;
  }
  if (AxesGroupRef* record = robotData_.load()) {
    for (int j = 0; j < kJoints; ++j) {
      if (loadWord(record->m_Joints[j].m_ErrorCode) != 0) return true;
    }
  }
  return (auxStatus_.load() & kAuxFaultBit) != 0;
}

void DataSubProcess::setCollisionAlarm(std::uint32_t mask, int otherwise) {
  RobotStates::Instance().SetAlarm(static_cast<std::uint16_t>(mask != 0 ? 1 : otherwise));
}

void DataSubProcess::reactToCollision(std::uint32_t mask) {
  robotMap& map = robotMap::instance();
  if (mask != 0 && lastCollision_ == 0) {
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
  lastCollision_ = mask;
}

int DataSubProcess::getAlarmStatus() {
  std::lock_guard<std::mutex> serial(alarmStatusMutex_);
  AxesGroupRef* record = robotData_.load();
  if (record == nullptr) return 0;
  if (subProcessFactory().getInterface(CORE) == nullptr) {
    DATA_LOG(kError, "getAlarmStatus is Error");
    return 0;
  }

  if (jsonReader.extAxis.auxJoint) {
    if (Packet* reply = alloc_GetExterAxisCmd(stTramletCmd{AuxAxisStatus::kQuery, {0}, 0}, 0)) {
      setAuxStatus(AuxAxisStatus::parse(*reply).status);
      freePluginPacket(reply);
    }
    if ((auxStatus_.load() & kAuxFaultBit) != 0) setAlarm(kAuxAlarm);
  }

  const std::uint32_t mask = loadWord(record->m_CollisionWord);
  reactToCollision(mask);

  const std::set<int> own = getAlarmSet();
  if (!own.empty()) {
    setCollisionAlarm(mask, *own.begin());
    return 1;
  }

  std::uint8_t bytes[kernel_images::kAlarmBytes];
  kernel_images::alarms(bytes);
  int lowest = -1;
  for (int b = 0; b < kernel_images::kAlarmBytes; ++b) {
    const std::uint8_t changed = bytes[b] ^ lastAlgsAlarms_[b];
    for (int l = 0; l < 8; ++l) {
      const int id = 8 * b + l;
      if ((changed >> l) & 1) {
        if ((bytes[b] >> l) & 1) {
          DATA_LOG(kInfo, "GET algs ALARMS: alarm ID: {}", id);
        } else {
          DATA_LOG(kInfo, "Clear algs ALARMS: alarm ID: {}", id);
        }
      }
      if (lowest < 0 && ((bytes[b] >> l) & 1)) lowest = id;
    }
  }
  std::memcpy(lastAlgsAlarms_, bytes, sizeof bytes);
  if (lowest >= 0) {
    setCollisionAlarm(mask, lowest);
    return 1;
  }

  for (int j = 0; j < kJoints; ++j) {
    const std::uint32_t word = loadWord(record->m_Joints[j].m_ErrorCode);
    if (word != lastServoError_[j]) {
      lastServoError_[j] = word;
      if (word != 0) {
        DATA_LOG(kInfo, "GET Servo[{}] ALARMS:raw alarm:%04d", j + 1);
        DATA_LOG(kInfo, "GET Servo[{}] ALARMS:raw alarm:{}", j + 1, word);
      } else {
        DATA_LOG(kInfo, "Clear Servo[{}] ALARMS:raw alarm:%04d", j + 1);
        DATA_LOG(kInfo, "Clear Servo[{}] ALARMS:raw alarm:{}", j + 1, word);
      }
    }
    if (word != 0) {
      setCollisionAlarm(mask, static_cast<int>(word));
      return 1;
    }
  }
  setCollisionAlarm(mask, 0);
  return 0;
}
