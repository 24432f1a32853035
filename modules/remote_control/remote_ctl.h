#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "modules/remote_control/capture_channel.h"
#include "modules/remote_control/status_output.h"
#include "utils/json/function_settings.h"

// Remote control by digital I/O (mode "io") or Modbus coils (mode "modbus"):
// input edges become request words that the main loop turns into handshakes
// in the status memory; the robot's state goes back to outputs.
class remoteCtl {
 public:
  // Remote-control modes as stored in the mode word.
  enum Mode : std::int32_t { kModeTp = 0, kModeIo = 1, kModeModbus = 2, kModeTcp = 3, kModeOther = -1 };

  // Input keys, in the order of the input channels.
  enum Input { kClearAlarm, kStart, kPause, kContinue, kStop, kEmergencyStop, kPowerOn, kInputCount };
  // Output keys.
  enum Output { kReadyOut, kPauseOut, kAlarmOut, kRunOut, kWarningOut, kRemoteOut, kPowerOut, kOutputCount };

  // Their members in the settings files.
  static constexpr const char* kInputKeys[kInputCount] = {
      function_settings::keyOf(function_settings::Input::kClearAlarm),
      function_settings::keyOf(function_settings::Input::kStartPin),
      function_settings::keyOf(function_settings::Input::kPausePin),
      function_settings::keyOf(function_settings::Input::kContinue),
      function_settings::keyOf(function_settings::Input::kStopPin),
      function_settings::keyOf(function_settings::Input::kEmergencyStop),
      function_settings::keyOf(function_settings::Input::kPowerOn)};
  static constexpr const char* kOutputKeys[kOutputCount] = {
      function_settings::keyOf(function_settings::Output::kReady),
      function_settings::keyOf(function_settings::Output::kPause),
      function_settings::keyOf(function_settings::Output::kAlarm),
      function_settings::keyOf(function_settings::Output::kRun),
      function_settings::keyOf(function_settings::Output::kWarning),
      function_settings::keyOf(function_settings::Output::kRemote),
      function_settings::keyOf(function_settings::Output::kPower)};

  // The process's one remote control, defaults set; built on first use.
  static remoteCtl& instance();

  // The mode word of a mode text ("tp", "io", "modbus", "tcp"; kModeOther
  // for any other).
  static std::int32_t modeOf(std::string_view text);

  // What a reconfiguration does to the robot program and the queue: stop
  // them (a new selection), or leave them running (the selection in force
  // posted again).
  enum class RunningProgram { kStop, kKeep };

  // Reconfigures from the files and restarts the threads; 0.
  int ReInit(RunningProgram program = RunningProgram::kStop);

  int loadConfigFiles();
  // 0, or -1 when a pin or index is out of range (then nothing is configured).
  int transformConfigs();
  void ReInitMonitor();
  void ReInitOutPut();

  // Whether the emergency-stop input reads pressed now, in mode "io" or
  // "modbus": the level its trigger fires on, held. The stop holds while it
  // does, not only on its edge.
  bool emergencyInputPressed() const;
  // The digital input (0-based) that ioctrl.json names the emergency stop,
  // whatever the mode; -1 when none.
  int stopDigitalInput() const { return stopDigitalInput_.load(); }
  // The configured stop coil in mode "modbus", else -1, and the level it
  // fires on. The Modbus server latches a write of that level, however soon
  // another write follows.
  int stopCoil() const;
  std::int32_t stopPressedValue() const { return stopPressedValue_.load(); }

  // Alarm code of the robot state snapshot; read before a continue request.
  void setAlarmSource(std::function<int()> source) { alarmSource_ = std::move(source); }

  std::int32_t triggerMode() const { return triggerMode_; }
  const inputChannelCfg& inputConfig(Input input) const { return inputs_[input]; }
  const std::vector<tagoutputChannelCfg>& outputConfigs() const { return outputs_; }

  std::int32_t ioIn[kInputCount] = {};
  std::int32_t ioOut[kOutputCount] = {};
  std::int32_t coils[kInputCount] = {};
  std::int32_t inBits[kOutputCount] = {};

  remoteCtl(const remoteCtl&) = delete;
  remoteCtl& operator=(const remoteCtl&) = delete;

 private:
  remoteCtl();
  void setDefaults();
  // Keeps the emergency-stop channel's source and pressed level.
  void noteStopInput();
  void resetInputConfigs();
  static void RemoteControlMainProcess(remoteCtl* self, unsigned generation);
  static void StatusOutputProcess(remoteCtl* self, unsigned generation);
  bool keepRunning(unsigned generation) const;
  // Polls every 10 ms while busy() holds; false when the loop was told to end.
  bool waitWhile(unsigned generation, const std::function<bool()>& busy, const char* text);
  void mainPass(unsigned generation);
  void requestStop(unsigned generation);
  void requestStart(unsigned generation);
  void requestPause();
  void requestContinue(unsigned generation);
  void requestClearError(unsigned generation);
  void refreshStatus();

  std::function<int()> alarmSource_;

  inputChannelCfg inputs_[kInputCount];
  std::vector<tagoutputChannelCfg> outputs_;

  // Request words written by the input channels, and their values at the
  // end of the main loop's previous pass.
  std::int32_t inIsRequestScriptRun = 0;
  std::int32_t inIsRequestScriptStop = 0;
  std::int32_t inIsRequestScriptPause = 0;
  std::int32_t inIsRequestScriptContinue = 0;
  std::int32_t inIsRequestPowerOn = 0;
  std::int32_t inIsRequestRobotClearErr = 0;
  std::int32_t last_inIsRequestScriptRun = 0;
  std::int32_t last_inIsRequestScriptStop = 0;
  std::int32_t last_inIsRequestScriptPause = 0;
  std::int32_t last_inIsRequestScriptContinue = 0;
  std::int32_t last_inIsRequestRobotClearErr = 0;

  // Status words read by the output channels.
  std::int32_t alarmStatus = 0;
  std::int32_t pauseStatus = 0;
  std::int32_t runStatus = 0;
  std::int32_t readyStatus = 0;
  std::int32_t warningStatus = 0;
  std::int32_t remoteStatus = 0;

  std::int32_t triggerMode_ = CaptureRaising;
  // The configured emergency-stop input and the value that reads pressed;
  // read by the data server's threads while a reconfiguration runs.
  std::atomic<const std::uint8_t*> stopSource_{nullptr};
  std::atomic<std::int32_t> stopPressedValue_{1};
  std::atomic<int> stopDigitalInput_{-1};
  // The configured stop coil in mode "modbus", else -1.
  std::atomic<int> stopCoil_{-1};
  std::atomic<int> running_{0};
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> mainInLoop_{false};
  std::atomic<bool> statusInLoop_{false};
  std::mutex reInitMutex_;
};
