#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

namespace {

constexpr auto kEnableSettle = std::chrono::milliseconds(300);

// A request word read in order with the stop count (the stops drop the
// enable request with an atomic exchange).
std::int32_t loadRequest(std::size_t offset) {
  auto* word = reinterpret_cast<std::int32_t*>(robotMap::instance().entry() + offset);
  return std::atomic_ref<std::int32_t>(*word).load();
}

}  // namespace

// Each request word is cleared once handled, also when its condition is not
// met. The emergency-stop request is the stop duty's (data_stop_duty.cpp).
void DataSubProcess::checkRequest() {
  robotMap& map = robotMap::instance();

  // Counted before the request is read: a stop that drops the request after
  // this read moves the count, and the enable then ends.
  const std::uint64_t stopsBefore = safety_.stopsTaken();
  if (loadRequest(robot_map::kEnableRequest) != 0) {
    DATA_LOG(kInfo, " isRequestEnable true");
    leaveDragMode();
    int result = -1;
    if (const char* why = safety_.enableRefusal(stopsBefore)) {
      // Nothing of the enable happens under a stop: no auto mode, no switch.
      refuseEnable(why, false);
    } else {
      switchState_ = kSwitchEnabled;
      switchChanged_ = 1;
      if (Packet* p = alloc_SetControlType(kControlAuto)) {
        freePluginPacket(p);
      } else {
        DATA_LOG(kError, "alloc_SetControlType(controlType_auto) error");
      }
      controlType_ = kControlAuto;
      result = switchDrives(1, stopsBefore);
      if (result == 1) {
        std::this_thread::sleep_for(kEnableSettle);
        // A stop taken while the drives settled has switched them off, or
        // is doing so: the robot does not count as enabled.
        if (const char* why = safety_.enableRefusal(stopsBefore)) result = refuseEnable(why, true);
      }
    }
    // Only a kernel that enabled clears the word. The request is cleared
    // after it: an enable waiting on the request then reads the outcome.
    map.storeWord(robot_map::kIsDisabled, result == 1 ? 0 : 1);
    std::atomic_thread_fence(std::memory_order_release);
    map.storeWord(robot_map::kEnableRequest, 0);
  }

  if (map.loadWord(robot_map::kDisableRequest) != 0) {
    DATA_LOG(kInfo, " isRequestDisable true");
    leaveDragMode();
    UpdateEnable(0);
    switchState_ = kSwitchDisabled;
    map.storeWord(robot_map::kIsDisabled, 1);
    map.storeWord(robot_map::kDisableRequest, 0);
  }

  if (map.loadWord(robot_map::kClearErrorRequest) != 0) {
    DATA_LOG(kInfo, " isRequestClearError true");
    if (Packet* p = alloc_ClearAllAlarmsState()) {
      freePluginPacket(p);
    } else {
      DATA_LOG(kError, "alloc_ClearAllAlarmsState() error");
    }
    clearAlarmSet();
    map.storeWord(robot_map::kClearErrorRequest, 0);
  }

  if (map.loadWord(robot_map::kStartQueueRequest) != 0) {
    DATA_LOG(kInfo, " isRequestStartQueue true");
    startQueue();
    map.storeWord(robot_map::kStartQueueRequest, 0);
  }

  if (map.loadWord(robot_map::kStopQueueRequest) != 0) {
    DATA_LOG(kInfo, " isRequestStopQueue true");
    stopQueue();
    map.storeWord(robot_map::kStopQueueRequest, 0);
  }

  takeStopClearQueueRequest();
  // The requests after a stop and clear of the queue wait until it has
  // settled; they stay set for a later tick, and the loop serves meanwhile.
  if (std::chrono::steady_clock::now() < stopClearSettled_) return;

  if (map.loadWord(robot_map::kDragStartRequest) != 0) {
    DATA_LOG(kInfo, " isRequestDragEnableStatus true");
    dragMode_ = kDragOn;
    map.storeWord(robot_map::kDragStartRequest, 0);
  }
  if (map.loadWord(robot_map::kDragStopRequest) != 0) {
    DATA_LOG(kInfo, " isRequestDragDisableStatus true");
    dragMode_ = kDragOff;
    map.storeWord(robot_map::kDragStopRequest, 0);
  }

  if (const std::int32_t value = map.loadWord(robot_map::kUpdateNameRequest); value != 0) {
    DATA_LOG(kInfo, " isRequestUpdateRemoteScript {}", value);
    updateRemoteScript();
    map.storeWord(robot_map::kUpdateNameRequest, 0);
  }

  if (const std::int32_t value = map.loadWord(robot_map::kRunRequest); value != 0) {
    DATA_LOG(kInfo, " isRequestRunScript {}", value);
    const char* area = map.entry() + robot_map::kScriptName;
    const std::size_t length = strnlen(area, robot_map::kScriptNameSize);
    if (length < robot_map::kScriptNameSize) {
      const std::string name(area, length);
      startRunScript(name.c_str());
    } else {
      DATA_LOG(kError, "remote script name without its end in {} bytes, not started", robot_map::kScriptNameSize);
      startRunScript(nullptr);
    }
    map.storeWord(robot_map::kRunRequest, 0);
  }

  if (map.loadWord(robot_map::kContinueRequest) != 0) {
    if (map.loadWord(robot_map::kScriptStatus) == 2) {
      continueRunScript();
      DATA_LOG(kInfo, " script_status  change to running  ");
    }
    map.storeWord(robot_map::kContinueRequest, 0);
  }

  if (map.loadWord(robot_map::kPauseRequest) != 0) {
    if (map.loadWord(robot_map::kScriptStatus) == 1) {
      pauseRunScript();
      DATA_LOG(kInfo, " script_status  change to suspend");
    }
    map.storeWord(robot_map::kPauseRequest, 0);
  }

  takeScriptStopRequest();

  if (map.loadWord(robot_map::kCollisionReset) != 0) {
    DATA_LOG(kInfo, " g_isCollision true");
    clearCollision();
    map.storeWord(robot_map::kCollisionReset, 0);
  }
}

void DataSubProcess::takeStopClearQueueRequest() {
  robotMap& map = robotMap::instance();
  if (map.loadWord(robot_map::kStopClearQueueRequest) == 0) return;
  DATA_LOG(kInfo, " isRequestStopClearQueue true");
  stopClearQueue();
  map.storeWord(robot_map::kStopClearQueueRequest, 0);
}

void DataSubProcess::takeScriptStopRequest() {
  robotMap& map = robotMap::instance();
  if (map.loadWord(robot_map::kStopRequest) == 0) return;
  if (map.loadWord(robot_map::kScriptStatus) != 0) stopRunScript();
  map.storeWord(robot_map::kStopRequest, 0);
}

