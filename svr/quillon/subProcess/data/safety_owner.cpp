/*
 * Works out, from every emergency-stop source, whether a stop is pressed or holds, and answers
 * each start request with a refusal text or nullptr. The setters record a source and call publish,
 * which rewrites both status words in the robot map under one lock. noteStopTaken clears any
 * pending enable request in the map and bumps a counter. enableRefusal compares that counter with
 * the value the caller read before enabling.
 */
#include "svr/quillon/subProcess/data/safety_owner.h"

#include <atomic>
#include <utility>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "modules/remote_control/remote_ctl.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"

namespace {

constexpr const char* kRemoteOwnsEnable =
    "refused under remote control: the remote-control mode \"io\" or \"modbus\" gives the enable to the remote "
    "inputs; POST /settings/function/remoteControl {\"name\":\"\",\"mode\":\"tp\"} gives the pendant control";
constexpr const char* kDragOn =
    "refused in drag teaching; StopDrag() on 29999 or POST /panel/dragTeach {\"value\":false} leaves it";

std::int32_t word(std::size_t offset) { return robotMap::instance().loadWord(offset); }

}  // namespace

SafetyOwner::SafetyOwner(std::function<bool()> hostStopInput) : hostStopInput_(std::move(hostStopInput)) {
  // -1 marks an unused slot; simulationRefusal never matches it because it ignores negative
  // inputs.
  for (std::atomic<int>& input : stopInputs_) input = -1;
}

void SafetyOwner::setPendantKey(bool pressed) {
  // Every call with pressed true counts as a stop, a repeated press included, and the count moves
  // before the key reads pressed.
  if (pressed) noteStopTaken();
  pendantKey_ = pressed;
  publish();
}

bool SafetyOwner::pendantKey() const { return pendantKey_.load(); }

void SafetyOwner::setRemoteStopAlarm(bool raised) {
  remoteStopAlarm_ = raised;
  publish();
}

void SafetyOwner::setExternalStopLow(bool low) {
  // Only a change to low counts as a stop taken, and publish runs only when the level actually
  // changed.
  if (low && !externalStopLow_.load()) noteStopTaken();
  if (externalStopLow_.exchange(low) != low) publish();
}

void SafetyOwner::setFirmwareUpdating(bool on) { firmwareUpdating_ = on; }

// The request is dropped before the count moves: an enable that read the
// request before the drop then finds the count changed.
void SafetyOwner::noteStopTaken() {
  auto* request = reinterpret_cast<std::int32_t*>(robotMap::instance().entry() + robot_map::kEnableRequest);
  // exchange(0) clears the request word in the shared map in one step, so the log line appears
  // only when a request was pending.
  if (std::atomic_ref<std::int32_t>(*request).exchange(0) != 0) {
    DATA_LOG(kInfo, "enable request dropped: an emergency stop came first");
  }
  stopsTaken_.fetch_add(1);
}

std::uint64_t SafetyOwner::stopsTaken() const { return stopsTaken_.load(); }

// The sources are checked in a fixed order and the first match gives the reason, so the pendant
// key is reported even when other inputs are also pressed.
const char* SafetyOwner::stopPressed() const {
  if (pendantKey_.load()) return "the pendant's emergency stop is pressed";
  if (remoteCtl::instance().emergencyInputPressed()) return "the remote emergency-stop input is pressed";
  if (hostStopInput_ && hostStopInput_()) return "the host's stop input is asserted";
  if (externalStopLow_.load()) return "an external emergency-stop input is low";
  return nullptr;
}

const char* SafetyOwner::stopHolds() const {
  if (const char* pressed = stopPressed()) return pressed;
  if (word(robot_map::kEStopRequest) != 0) return "an emergency-stop request is being taken";
  // The remote emergency stop holds until the clear.
  if (remoteStopAlarm_.load()) return "the remote emergency stop's alarm 85 is not cleared";
  return nullptr;
}

const char* SafetyOwner::refusal(StartRoad road) const {
  // Clearing looks only at pressed levels; under stopHolds, alarm 85 would refuse the very clear
  // that ends it.
  if (road == StartRoad::kClear) return stopPressed();
  if (const char* held = stopHolds()) return held;
  switch (road) {
    case StartRoad::kPendantEnable: {
      const std::int32_t mode = word(robot_map::kRemoteMode);
      if (mode == remoteCtl::kModeIo || mode == remoteCtl::kModeModbus) return kRemoteOwnsEnable;
      [[fallthrough]];
    }
    case StartRoad::kEnable:
      if (firmwareUpdating_.load()) return "a firmware update is under way";
      return nullptr;
    case StartRoad::kJog:
      return word(robot_map::kDragMode) == DataModes::kDragOn ? kDragOn : nullptr;
    default:
      return nullptr;
  }
}

const char* SafetyOwner::enableRefusal(std::uint64_t stopsBefore) const {
  if (const char* why = refusal(StartRoad::kEnable)) return why;
  // Example: the caller reads stopsTaken() as 3, and a pendant press during the enable makes it 4,
  // so the enable is refused even after the key is released.
  if (stopsTaken_.load() != stopsBefore) return "an emergency stop came during the enable";
  return nullptr;
}

void SafetyOwner::setStopInputs(const std::array<int, kStopInputSlots>& inputs) {
  for (int i = 0; i < kStopInputSlots; ++i) stopInputs_[i] = inputs[i];
  RobotStates::Instance().SetProtectedInputs(inputs.data(), kStopInputSlots);
}

const char* SafetyOwner::simulationRefusal(int input) const {
  for (const std::atomic<int>& stop : stopInputs_) {
    if (input >= 0 && stop.load() == input) {
      return "refused: the input is a stop or safety input; only its real level counts";
    }
  }
  return nullptr;
}

void SafetyOwner::publish() {
  std::lock_guard<std::mutex> lock(publishMutex_);
  robotMap& map = robotMap::instance();
  // Example: with only alarm 85 raised, the emergency word gets 0 and the held word gets 1.
  map.storeWord(robot_map::kUnderEmergency, stopPressed() != nullptr ? 1 : 0);
  map.storeWord(robot_map::kEmergencyHeld, stopHolds() != nullptr ? 1 : 0);
}
