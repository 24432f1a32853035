#pragma once

// The function-settings files the pendant posts whole and the controller
// reads back: each file's path below the project folder and the names of its
// members, named once for the routes that check a posted file before they
// store it and for the readers that load it.

#include <cstddef>

namespace function_settings {

// The remote-control inputs: the members of ioctrl.json's "in" (input pin
// numbers) and of modbusctrl.json's "coils" (coil indexes).
enum class Input { kClearAlarm, kContinue, kPausePin, kStopPin, kStartPin, kEmergencyStop, kPowerOn };
inline constexpr const char* kInputKeys[] = {"clear_alarm", "continue",      "pause_pin", "stop_pin",
                                             "start_pin",   "emergencystop", "poweron"};

// The status outputs: the members of ioctrl.json's "out" (output pin
// numbers) and of modbusctrl.json's "inBits" (discrete-input indexes).
enum class Output { kReady, kPause, kAlarm, kRun, kRemote, kPower, kWarning, kCollision };
inline constexpr const char* kOutputKeys[] = {"readystatus",  "pausestatus", "alarmstatus",   "runstatus",
                                              "remotestatus", "powerstatus", "warningstatus", "collisionStatus"};

constexpr const char* keyOf(Input input) { return kInputKeys[static_cast<std::size_t>(input)]; }
constexpr const char* keyOf(Output output) { return kOutputKeys[static_cast<std::size_t>(output)]; }

// Both files: the capture mode of the inputs.
inline constexpr const char* kTriggerMode = "triggermode";

// {"name": the remote project, "mode": one of kModes}.
namespace remote_control {
inline constexpr const char* kFile = "settings/function/remoteControl.json";
inline constexpr const char* kName = "name";
inline constexpr const char* kMode = "mode";
inline constexpr const char* kModes[] = {"tp", "io", "modbus", "tcp"};
}  // namespace remote_control

// {"in": {Input key: pin}, "out": {Output key: pin}, "triggermode"}.
namespace io_ctrl {
inline constexpr const char* kFile = "settings/function/ioctrl.json";
inline constexpr const char* kIn = "in";
inline constexpr const char* kOut = "out";
}  // namespace io_ctrl

// {"hold": {"optionproject": register, "projectlist": [{"value", "name"}]},
//  "coils": {Input key: index}, "inBits": {Output key: index}, "triggermode"}.
namespace modbus_ctrl {
inline constexpr const char* kFile = "settings/function/modbusctrl.json";
inline constexpr const char* kHold = "hold";
inline constexpr const char* kOptionProject = "optionproject";
inline constexpr const char* kProjectList = "projectlist";
inline constexpr const char* kProjectValue = "value";
inline constexpr const char* kProjectName = "name";
inline constexpr const char* kCoils = "coils";
inline constexpr const char* kInBits = "inBits";
}  // namespace modbus_ctrl

// {"in": {safety input key: local input number}}.
namespace safe_signal {
inline constexpr const char* kFile = "settings/function/extEStop.json";
inline constexpr const char* kIn = "in";
inline constexpr const char* kUserStop1 = "userStop1";
inline constexpr const char* kSafeStop1 = "safeStop1";
inline constexpr const char* kUserStop2 = "userStop2";
inline constexpr const char* kSafeStop2 = "safeStop2";
inline constexpr const char* kInputKeys[] = {kUserStop1, kSafeStop1, kUserStop2, kSafeStop2};
}  // namespace safe_signal

}  // namespace function_settings
