// The status-light thread: the light code, the teach button on the arm,
// collision output and recovery, and the external emergency-stop and
// safe-pause inputs. It leaves the status exchange's reply alone: the switch
// state it sets shows there at the next exchange.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "lib/common/thread/relaxed_field.h"
#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_exchange_limit.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/data/duties/status_light_code.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"

namespace {

// The pass sleeps this long between the light code and the input reads; kRecoverPasses counts
// these passes.
constexpr auto kPassSleep = std::chrono::milliseconds(20);
// The exchanges repeated on every pass (the auxiliary-axis query in alarm,
// the emergency-stop inputs) wait at most this long, as the duty's enable
// reads do: a kernel that stopped cycling holds the thread, and the
// exchanges behind it, no longer.
constexpr int kPassExchangeUs = 250'000;

// Control-type words that the teach button stores in the robot map and sends with
// alloc_SetControlType.
constexpr int kControlWordAuto = 1;
constexpr int kControlWordManual = 2;
// Script-status words of the robot map; a collision resume turns paused (2) into running (1).
constexpr int kScriptStopped = 0;
constexpr int kScriptRunning = 1;
constexpr int kScriptPaused = 2;

// Status-output type of the collision state.
constexpr int kCollisionStatusType = 16;

// A 0-based index into the local inputs, so the teach button is input number 21.
constexpr int kTeachButtonIndex = 20;
// A non-zero alarm byte 8 or 9 marks a kernel servo alarm for the light code.
constexpr int kKernelServoByteA = 8;
constexpr int kKernelServoByteB = 9;
// Bit 0x02 of alarm byte 13 makes an alarm pass turn the switch off.
constexpr int kKernelEnableByte = 13;
constexpr std::uint8_t kEnableFailedBit = 0x02;
// These bits are ORed into the control words of joints 2 and 3 when the button is released in
// manual mode with the switch disabled.
constexpr std::uint32_t kBrakeBits = 0x300;
// Set on every collision pass when the collision stop type is non-zero.
constexpr int kCollisionAlarm = 12294;
// Passes of a collision before the automatic recovery (about 5 s).
constexpr int kRecoverPasses = 249;
// Values of collisionStop.resumeType that collisionRecovery acts on.
constexpr int kResumeAuto = 1;
constexpr int kResumeByInput = 2;

using zelor::common::thread::relaxed::load;
using zelor::common::thread::relaxed::store;

std::uint8_t kernelStopStatus() { return kernel_images::stopStatus(); }

// Comparing 4 bytes includes the terminating null, so only exactly "tcp" matches; "tcp2" does not.
bool remoteModeIsTcp(const char* mode) { return std::strncmp(mode, "tcp", 4) == 0; }

// A 1-based input number of the configuration: 1..64 is an input, 0 none;
// any other number counts as none and is logged once while it stays.
class LightInputNumber {
 public:
  // what_ is only kept as a pointer, and it is used in the log text.
  explicit LightInputNumber(const char* what) : what_(what) {}

  // The 0-based index, or -1.
  int index(int number) {
    // For example, number 1 gives index 0 and number 64 gives index 63.
    if (number >= 1 && number <= kernel_images::kLocalPoints) {
      lastBad_ = 0;
      return number - 1;
    }
    // lastBad_ holds back repeat logs of the same bad number. A different bad number logs again,
    // and a valid number or 0 clears it, so the bad number logs again if it comes back.
    if (number != 0 && number != lastBad_) {
      lastBad_ = number;
      DATA_LOG(kError, "{} input number {} is outside 1..{}, taken as not configured", what_, number,
               kernel_images::kLocalPoints);
    }
    if (number == 0) lastBad_ = 0;
    return -1;
  }

 private:
  const char* what_;
  int lastBad_ = 0;
};

}  // namespace

// What the thread keeps between passes, and what one pass has read.
struct DataSubProcess::LightPass {
  // Kept between passes.
  bool teachPressed = false;
  // The continue input's level on the last pass where it was configured, used to find its rising
  // edge.
  bool continueHigh = false;
  // Counts passes under automatic resume while a collision lasts.
  int collisionPasses = 0;
  // Safe-pause flags: input 1 only, input 2 only, both.
  std::uint8_t safePaused[3] = {};
  // Each input has its own instance, so each keeps its own log suppression.
  LightInputNumber userStop1{"userStop1"};
  LightInputNumber userStop2{"userStop2"};
  LightInputNumber safeStop1{"safeStop1"};
  LightInputNumber safeStop2{"safeStop2"};
  LightInputNumber continueInput{"continue"};

  // Read in this pass.
  AxesGroupRef* record = nullptr;
  // Refilled on every pass before use.
  std::uint8_t alarms[kernel_images::kAlarmBytes] = {};
  std::uint8_t inputs[kernel_images::kLocalPoints] = {};
  // Can be cleared during the pass by teachButton or collisionRecovery, so the later steps of that
  // pass see it cleared.
  bool collision = false;
};

// Runs only after waitForServer succeeds. Each pass reloads the record, sets the light code,
// sleeps, reads inputs and the collision word, then handles the teach button, collision output and
// recovery, external stop and safe pause, in that order. loopRun_ is checked between steps so that
// a shutdown skips the later ones.
void DataSubProcess::ledStatusUpdate() {
  if (!waitForServer()) return;
  LightPass pass;
  while (loopRun_.load()) {
    pass.record = robotData_.load();
    lightStatusCode(pass);
    if (!sleepWhileRunning(kPassSleep)) return;
    kernel_images::localInputs(pass.inputs);
    // Read after the sleep, so it can differ from the collision value lightStatusCode read before
    // it.
    pass.collision = load(pass.record->m_CollisionWord) != 0;
    teachButton(pass);
    if (!loopRun_.load()) return;
    // Runs after teachButton, so a collision the button cleared is output as 0 in the same pass.
    collisionOutput(pass);
    collisionRecovery(pass);
    if (!loopRun_.load()) return;
    externalEmergencyStop(pass);
    if (!loopRun_.load()) return;
    safePause(pass);
  }
}

// Steps 1-5: control type, alarms, the light code.
void DataSubProcess::lightStatusCode(LightPass& pass) {
  robotMap& map = robotMap::instance();
  const int word = map.loadWord(robot_map::kControlType);
  // Only the two control types are taken: a word nobody has written yet is
  // not one.
  if ((word == kControlAuto || word == kControlManual) && word != controlType_.load()) {
    DATA_LOG(kInfo, "statusData.controlType: {} robotMap: {} scriptStatus : {}", controlType_.load(), word,
             map.loadWord(robot_map::kScriptStatus));
    controlType_ = word;
  }
  const bool autoMode = controlType_.load() == kControlAuto;
  if (modbus_ != nullptr) {
    const std::uint8_t bit = autoMode ? 1 : 0;
    // The auto-mode discrete input is rewritten on every pass, changed or not.
    modbus_->WriteDiscreteReg(robot_map::kAutoModeInput, &bit);
  }

  kernel_images::alarms(pass.alarms);
  bool kernelAlarm = false;
  // Any non-zero alarm byte counts as a kernel alarm.
  for (std::uint8_t b : pass.alarms) kernelAlarm = kernelAlarm || b != 0;
  const bool auxAlarm = (auxStatus_.load() & AuxAxisStatus::kFaultBit) != 0;

  status_light::State state;
  state.alarm = controllerAlarm_.load() || auxAlarm || kernelAlarm;
  state.kernelServoAlarm = pass.alarms[kKernelServoByteA] != 0 || pass.alarms[kKernelServoByteB] != 0;

  // In alarm the pass returns early, so drag, script, stop and collision state are not read, and
  // the collision alarm is not raised.
  if (state.alarm) {
    {
      // The limit covers only the auxiliary query and stop in this block, not stopRunning below.
      ExchangeLimit limit(kPassExchangeUs);
      if (Packet* reply = alloc_GetExterAxisCmd(stTramletCmd{aux_axis::kAlarmQuery, {0}, 0}, 0)) {
        // A reply with no parameter bytes counts as no stop needed.
        const bool auxStopNeeded = reply->paramBytes() >= 1 && reply->params[0] != 0;
        freePluginPacket(reply);
        if (auxStopNeeded && !sendAuxCommand(aux_axis::kStop)) DATA_LOG(kError, "alloc_SetExterAxisCmd(cmd) error");
      }
    }
    map.storeWord(robot_map::kPauseCopy, 1);
    // Skipped once the last debugger command is "stop", so the stop is not sent again on each
    // alarm pass.
    if (lastDebuggerCommand() != "stop") stopRunning();
    lightCode_ = status_light::code(state);
    // Setting kSwitchDisabled makes this act once per failure, not on every pass.
    if ((pass.alarms[kKernelEnableByte] & kEnableFailedBit) != 0 && switchState_.load() != kSwitchDisabled) {
      DATA_LOG(kInfo, "enable failed, disable algs status");
      sendSwitch(1);
      switchState_ = kSwitchDisabled;
    }
    return;
  }

  state.dragOn = dragMode_.load() == kDragOn;
  state.switchState = switchState_.load();
  state.autoMode = autoMode;
  state.scriptWord = map.loadWord(robot_map::kScriptStatus);
  state.kernelStopped = kernelStopStatus() != 0;
  state.collision = load(pass.record->m_CollisionWord) != 0;
  state.collisionReaction = load(jsonReader.collisionStop.stopType) != 0;
  if (state.collision) {
    // Both alarms are raised again on each pass while the collision word stays set.
    RobotStates::Instance().SetAlarm(1);
    if (state.collisionReaction) setAlarm(kCollisionAlarm);
  }
  lightCode_ = status_light::code(state);
}

bool DataSubProcess::sendAuxCommand(std::uint32_t command) {
  // The reply is only freed and its content is not read; false means no reply came back.
  Packet* reply = alloc_SetExterAxisCmd(stTramletCmd{command, {0}, 0}, 0);
  if (reply == nullptr) return false;
  freePluginPacket(reply);
  return true;
}

// Step 7: the teach button on the arm, acting when it is released.
void DataSubProcess::teachButton(LightPass& pass) {
  const bool pressed = pass.inputs[kTeachButtonIndex] != 0;
  const bool wasPressed = pass.teachPressed;
  pass.teachPressed = pressed;
  // Acts only on a change. The flag starts false, so a button held at start-up logs "Key Pressed"
  // once and acts on its release.
  if (pressed == wasPressed) return;
  if (pressed) {
    DATA_LOG(kInfo, "Key Pressed");
    return;
  }
  DATA_LOG(kInfo, "tech buttom event");
  const bool stopped = kernelStopStatus() != 0;
  std::string name;
  std::string mode;
  jsonReader.get_remotectrl_conf(name, mode);
  const bool tcp = remoteModeIsTcp(mode.c_str());
  robotMap& map = robotMap::instance();
  AxesGroupRef* record = pass.record;

  if (controlType_.load() == kControlManual) {
    // Releasing the button in drag mode turns drag off. With the switch disabled, only
    // releaseBrakes34 runs and no kernel message is sent.
    if (dragMode_.load() == kDragOn) {
      dragMode_ = kDragOff;
      map.storeWord(robot_map::kDragMode, kDragOff);
      if (switchState_.load() == kSwitchDisabled) {
        releaseBrakes34(record);
        DATA_LOG(kInfo, "tech buttom event:braker on");
        return;
      }
      // Going by the log texts, 1 here disables drag teach and 0 below enables it.
      if (Packet* reply = alloc_SetDragTeachEnabled(1)) {
        freePluginPacket(reply);
      } else {
        DATA_LOG(kError, "alloc_SetDragTeachEnabled(kAlgsDragDisable) error");
      }
      // In tcp remote mode, leaving drag also returns to auto, the reverse of the auto-to-drag
      // path at the end.
      if (tcp) {
        map.storeWord(robot_map::kControlType, kControlWordAuto);
        controlType_ = kControlAuto;
        if (Packet* reply = alloc_SetControlType(kControlWordAuto)) {
          freePluginPacket(reply);
        } else {
          DATA_LOG(kError, "alloc_SetControlType(controlType_auto) error");
        }
      }
      DATA_LOG(kInfo, "tech buttom event:drag disable");
      return;
    }
    if (switchState_.load() == kSwitchDisabled) {
      for (int axis = 2; axis < 4; ++axis) {
        // fetch_or keeps the other control-word bits and does not lose writes from other threads.
        std::atomic_ref<std::uint32_t>(record->m_Joints[axis].m_ControlWord)
            .fetch_or(kBrakeBits, std::memory_order_relaxed);
      }
      DATA_LOG(kInfo, "tech buttom event:breaker off");
      dragMode_ = kDragOn;
      map.storeWord(robot_map::kDragMode, kDragOn);
      return;
    }
    // Drag is only entered when the kernel reports stopped.
    if (!stopped) {
      DATA_LOG(kInfo, "robot is moving, cannot enter tech mode");
      return;
    }
    if (const char* why = safety_.refusal(StartRoad::kDrag)) {
      DATA_LOG(kError, "drag refused: {}", why);
      return;
    }
    // The queue is cleared before drag teach is enabled.
    if (Packet* reply = alloc_SetQueuedCmdStopClear()) {
      freePluginPacket(reply);
    } else {
      DATA_LOG(kError, "alloc_SetQueuedCmdStopClear() error");
    }
    if (Packet* reply = alloc_SetDragTeachEnabled(0)) {
      freePluginPacket(reply);
    } else {
      DATA_LOG(kError, "alloc_SetDragTeachEnabled(kAlgsDragEnabled) error");
    }
    DATA_LOG(kInfo, "tech buttom event:drag enable");
    dragMode_ = kDragOn;
    map.storeWord(robot_map::kDragMode, kDragOn);
    return;
  }

  // Control types other than manual and auto do nothing on a release.
  if (controlType_.load() != kControlAuto) return;
  if (pass.collision) {
    setRecordCollision(0);
    // Cleared here so collisionOutput reports 0 in this pass and collisionRecovery does not resume
    // again.
    pass.collision = false;
    if (Packet* reply = alloc_SetQueuedCmdStartExec()) {
      freePluginPacket(reply);
    } else {
      DATA_LOG(kError, "alloc_SetQueuedCmdStartExec() error");
    }
    if (map.loadWord(robot_map::kScriptStatus) == kScriptPaused) {
      DATA_LOG(kInfo, "luaState from {} -> run", lastDebuggerCommand());
      map.storeWord(robot_map::kScriptStatus, kScriptRunning);
    }
    setLastDebuggerCommand("run");
    DATA_LOG(kInfo, "luaState now is {}", lastDebuggerCommand());
    // Clears the pause copy that the alarm path sets to 1.
    map.storeWord(robot_map::kPauseCopy, 0);
    if (!sendAuxCommand(aux_axis::kResume)) DATA_LOG(kError, "alloc_SetExterAxisCmd(cmd) error");
    DATA_LOG(kInfo, "tech buttom event:Collision Resume");
    return;
  }
  // Auto to drag needs all three: the kernel stopped, the script stopped, and tcp remote mode.
  if (!stopped || map.loadWord(robot_map::kScriptStatus) != kScriptStopped || !tcp) return;
  if (const char* why = safety_.refusal(StartRoad::kDrag)) {
    DATA_LOG(kError, "drag refused: {}", why);
    return;
  }
  map.storeWord(robot_map::kControlType, kControlWordManual);
  controlType_ = kControlManual;
  if (Packet* reply = alloc_SetControlType(kControlWordManual)) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetControlType(controlType_manual) error");
  }
  if (Packet* reply = alloc_SetQueuedCmdStopClear()) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetQueuedCmdStopClear() error");
  }
  dragMode_ = kDragOn;
  map.storeWord(robot_map::kDragMode, kDragOn);
  if (Packet* reply = alloc_SetDragTeachEnabled(0)) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetDragTeachEnabled(kAlgsDragEnabled) error");
  }
  DATA_LOG(kInfo, "tech buttom event:auto to drag enable");
}

// Step 8: the collision status output and word.
void DataSubProcess::collisionOutput(LightPass& pass) {
  const int state = pass.collision ? 1 : 0;
  // Written only when the collision status output is configured; type 16 goes through
  // outFunctions_[4].
  if (load(jsonReader.ioctrl.outPins[kCollisionStatus]) != 0) {
    outputIOStatus(this, kCollisionStatusType, state, "io");
  }
  // The warning word follows the collision on every pass, whether or not an output is configured.
  robotMap::instance().storeWord(robot_map::kIsWarn, state);
}

// Step 9: resuming after a collision, by the continue input or after 5 s.
void DataSubProcess::collisionRecovery(LightPass& pass) {
  robotMap& map = robotMap::instance();
  const int resumeType = load(jsonReader.collisionStop.resumeType);
  const int stopType = load(jsonReader.collisionStop.stopType);
  if (!pass.collision) pass.collisionPasses = 0;

  // Resume by input returns here whatever happens, so the timed resume never runs in that mode.
  // Under remote control the code falls through, and the check below then needs resumeType 1, so
  // nothing happens.
  if (resumeType == kResumeByInput && !remoteControl()) {
    const int index = pass.continueInput.index(load(jsonReader.ioctrl.inPins[kContinue]));
    if (index >= 0) {
      const bool high = pass.inputs[index] != 0;
      // A rising edge needs the input to have been low on the previous configured pass.
      const bool rose = high && !pass.continueHigh;
      pass.continueHigh = high;
      if (rose && pass.collision) {
        DATA_LOG(kInfo, "check continue pin!!");
        if (Packet* reply = alloc_SetQueuedCmdStartExec()) {
          freePluginPacket(reply);
        } else {
          DATA_LOG(kError, "alloc_SetQueuedCmdStartExec() error");
        }
        setRecordCollision(0);
        pass.collision = false;
        if (lastDebuggerCommand() == "suspend") setLastDebuggerCommand("run");
      }
    }
    return;
  }

  // The timed resume runs only when the collision stop type is 0.
  if (resumeType != kResumeAuto || !pass.collision || stopType != 0) return;
  // A collision first seen on pass 1 gives a count of 1, so the resume runs on pass 250, when the
  // count reaches 250.
  if (++pass.collisionPasses <= kRecoverPasses) return;
  pass.collisionPasses = 0;
  DATA_LOG(kInfo, "5s recover！！！！");
  if (Packet* reply = alloc_SetQueuedCmdStartExec()) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetQueuedCmdStartExec() error");
  }
  setRecordCollision(0);
  pass.collision = false;
  if (map.loadWord(robot_map::kScriptStatus) == kScriptPaused) map.storeWord(robot_map::kScriptStatus, kScriptRunning);
  if (lastDebuggerCommand() == "suspend") setLastDebuggerCommand("run");
  if (!sendAuxCommand(aux_axis::kResume)) DATA_LOG(kError, "alloc_SetExterAxisCmd(cmd) error");
}

// Step 10: the external emergency-stop inputs, active low.
void DataSubProcess::externalEmergencyStop(LightPass& pass) {
  const int first = pass.userStop1.index(load(jsonReader.extEstop.userStop1));
  const int second = pass.userStop2.index(load(jsonReader.extEstop.userStop2));
  // Active low: either configured input reading 0 counts as a stop.
  const bool low = (first >= 0 && pass.inputs[first] == 0) || (second >= 0 && pass.inputs[second] == 0);
  // Reported on every pass; with no input configured it is false.
  safety_.setExternalStopLow(low);
  // With neither input configured, no safeguard message is sent.
  if (first < 0 && second < 0) return;
  ExchangeLimit limit(kPassExchangeUs);
  // While the inputs stay high, SafeGuard(false) is sent on every pass.
  if (!low) {
    if (Packet* reply = alloc_SetSafeGuard(false)) {
      freePluginPacket(reply);
    } else {
      DATA_LOG(kError, "alloc_SetSafeGuard(false) error");
    }
    return;
  }
  // There is no edge detection: the whole stop sequence repeats on every pass while an input reads
  // low.
  sendSwitch(1);
  switchState_ = kSwitchDisabled;
  if (Packet* reply = alloc_SetSafeGuard(true)) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetSafeGuard(true) error");
  }
  lua_calls::stopProgram();
  if (Packet* reply = alloc_SetQueuedCmdStopClear()) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetQueuedCmdStopClear() error");
  }
  if (!sendAuxCommand(aux_axis::kStop)) DATA_LOG(kError, "alloc_SetExterAxisCmd(cmd) error");
  // The log number shows which inputs are configured, not which one is low.
  if (first >= 0 && second >= 0) {
    DATA_LOG(kInfo, "user3 emerency stop!");
  } else if (first >= 0) {
    DATA_LOG(kInfo, "user1 emerency stop!");
  } else {
    DATA_LOG(kInfo, "user2 emerency stop!");
  }
}

// Step 11: the safe-pause inputs, active low.
void DataSubProcess::safePause(LightPass& pass) {
  robotMap& map = robotMap::instance();
  const int first = pass.safeStop1.index(load(jsonReader.extEstop.safeStop1));
  const int second = pass.safeStop2.index(load(jsonReader.extEstop.safeStop2));
  // With no safe-pause input configured, the map always reads running.
  if (first < 0 && second < 0) {
    map.storeWord(robot_map::kSafeSuspend, 0);
    map.storeWord(robot_map::kSafeRun, 1);
    return;
  }
  // The flag is chosen by which inputs are configured: both give 2, only the first gives 0, only
  // the second gives 1. For example, safeStop1 = 0 and safeStop2 = 7 select slot 1.
  std::uint8_t& flag = pass.safePaused[first >= 0 && second >= 0 ? 2 : (first >= 0 ? 0 : 1)];
  const bool low = (first >= 0 && pass.inputs[first] == 0) || (second >= 0 && pass.inputs[second] == 0);
  if (low) {
    map.storeWord(robot_map::kSafeSuspend, 1);
    map.storeWord(robot_map::kSafeRun, 0);
    flag = 1;
    // suspendOpt is called on every low pass, and the flag stays 1 until runOpt is called.
    suspendOpt();
    return;
  }
  map.storeWord(robot_map::kSafeSuspend, 0);
  map.storeWord(robot_map::kSafeRun, 1);
  // runOpt is called on every high pass with this configuration's flag, which is 1 after a pause
  // was taken.
  runOpt(flag);
}
