/*
 * Loads the remote-control settings from three JSON files in the project directory and turns them
 * into input capture and status output configurations. loadConfigFiles stores the mode in the
 * shared robot map and reads the pin tables and the trigger mode. transformConfigs then reads that
 * stored mode and binds each input to a digital-input byte or a Modbus coil, and each status word
 * to a digital output or a discrete input. The emergency-stop input's source and pressed value are
 * kept apart, so emergencyInputPressed and stopCoil answer without a capture channel.
 * transformConfigs relies on the tables that loadConfigFiles fills.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include <rapidjson/document.h>

#include "install_paths.h"
#include "lib/common/ipc/digital_images.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/thread/zelor_sleep.h"
#include "lib/common/util/json_util.h"
#include "modules/module_log.h"
#include "modules/remote_control/remote_ctl.h"

namespace {

using zelor::common::util::JsonUtil;

// Pins in the io file are 1-based and 0 means not wired: pin p is array index p - 1.
constexpr std::int32_t kMaxInputPin = kDigitalImageSize;       // 1..1000
constexpr std::int32_t kMaxOutputPin = kDigitalImageSize - 1;  // 1..999
constexpr std::int32_t kTableEntries = static_cast<std::int32_t>(robot_map::kTableEntries);
constexpr const char* kHostAddressText = "127.0.0.1";

namespace fs = function_settings;

std::string projectFile(const char* relative) { return std::string(zelor::paths::kProjectDir) + "/" + relative; }

const char* modeText(std::int32_t mode) {
  switch (mode) {
    case remoteCtl::kModeTp: return "tp";
    case remoteCtl::kModeIo: return "io";
    case remoteCtl::kModeModbus: return "modbus";
    case remoteCtl::kModeTcp: return "tcp";
    default: return "unknown";
  }
}

// Whole texts only: one that does not fit with its end is refused.
bool writeTextArea(char* area, std::size_t size, const char* text, std::size_t length) {
  // length excludes the terminator, so a 32-byte area takes at most 31 characters. Text holding a
  // zero byte is refused too.
  if (length >= size || std::memchr(text, '\0', length) != nullptr) return false;
  std::memcpy(area, text, length);
  area[length] = '\0';
  return true;
}

// Each integer member of group named in keys replaces its value in out.
template <std::size_t N>
void readPins(const rapidjson::Document& doc, const char* group, const char* const (&keys)[N], std::int32_t* out) {
  // out needs N elements, matched to keys by index. A missing file group or key leaves the entry
  // as it was.
  if (!doc.IsObject()) return;
  const auto member = doc.FindMember(group);
  if (member == doc.MemberEnd() || !member->value.IsObject()) return;
  for (std::size_t i = 0; i < N; ++i) {
    const auto pin = member->value.FindMember(keys[i]);
    if (pin == member->value.MemberEnd()) continue;
    if (pin->value.IsInt()) {
      out[i] = pin->value.GetInt();
    } else {
      MODULE_LOG(kError, "{} {} is not an integer, keep {}", group, keys[i], out[i]);
    }
  }
}

// The trigger mode of the file, when it has a valid one.
bool readTrigger(const rapidjson::Document& doc, std::int32_t& out) {
  // Only values from CaptureNone to CaptureVal are accepted; on refusal out keeps its prior value.
  if (!doc.IsObject()) return false;
  const auto member = doc.FindMember(fs::kTriggerMode);
  if (member == doc.MemberEnd() || !member->value.IsInt()) return false;
  const int value = member->value.GetInt();
  if (value < CaptureNone || value > CaptureVal) return false;
  out = value;
  return true;
}

void setName(inputChannelCfg& cfg, const char* format, const char* key, std::int32_t pin) {
  // snprintf cuts a name that is too long to the buffer size.
  std::snprintf(cfg.name, sizeof cfg.name, format, key, pin);
}

}  // namespace

// Any other text gives kModeOther, for which transformConfigs builds no channels.
std::int32_t remoteCtl::modeOf(std::string_view text) {
  if (text == "tp") return kModeTp;
  if (text == "io") return kModeIo;
  if (text == "modbus") return kModeModbus;
  if (text == "tcp") return kModeTcp;
  return kModeOther;
}

int remoteCtl::loadConfigFiles() {
  robotMap& map = robotMap::instance();
  const std::string remotePath = projectFile(fs::remote_control::kFile);
  const std::string modbusPath = projectFile(fs::modbus_ctrl::kFile);
  const std::string ioPath = projectFile(fs::io_ctrl::kFile);
  rapidjson::Document remoteDoc;
  rapidjson::Document modbusDoc;
  rapidjson::Document ioDoc;
  const int remoteRead = JsonUtil::readJsonFile(remotePath.c_str(), remoteDoc);
  const int modbusRead = JsonUtil::readJsonFile(modbusPath.c_str(), modbusDoc);
  const int ioRead = JsonUtil::readJsonFile(ioPath.c_str(), ioDoc);
  ZelorSleep::zelor_usleep(10000);

  // stopDigitalInput_ is cleared before any return, so a failed load leaves no stop pin.
  setDefaults();
  stopDigitalInput_ = -1;
  // Without a readable remote file the mode falls back to kModeTp, and the io and Modbus files go
  // unused.
  if (remoteRead != 0 || !remoteDoc.IsObject()) {
    map.storeWord(robot_map::kRemoteMode, kModeTp);
    MODULE_LOG(kError, "JsonUtil::readJsonFile({},doc) return {} ", remotePath, remoteRead);
    return -1;
  }
  if (const auto name = remoteDoc.FindMember(fs::remote_control::kName); name != remoteDoc.MemberEnd() && name->value.IsString()) {
    char* entry = map.entry();
    if (!writeTextArea(entry + robot_map::kRemoteProjectName, robot_map::kRemoteProjectNameSize,
                       name->value.GetString(), name->value.GetStringLength())) {
      MODULE_LOG(kError, "remote project name refused: longer than {} characters or not text",
                 robot_map::kRemoteProjectNameSize - 1);
    }
    // The fixed host address is written whenever the name member is a string, even when the name
    // itself was refused.
    writeTextArea(entry + robot_map::kHostAddress, robot_map::kHostAddressSize, kHostAddressText,
                  std::strlen(kHostAddressText));
  }
  // A missing or non-string mode keeps kModeTp. A string that modeOf does not know gives
  // kModeOther.
  std::int32_t mode = kModeTp;
  if (const auto text = remoteDoc.FindMember(fs::remote_control::kMode); text != remoteDoc.MemberEnd() && text->value.IsString()) {
    mode = modeOf(text->value.GetString());
  } else {
    MODULE_LOG(kError, "remote control mode missing in {}, use tp", remotePath);
  }
  map.storeWord(robot_map::kRemoteMode, mode);
  MODULE_LOG(kInfo, "remote control mode {} file {} read {} , file {} read {}", modeText(mode), modbusPath,
             modbusRead == 0 ? "success" : "faild", ioPath, ioRead == 0 ? "success" : "faild");

  // A file's trigger mode counts only in its own mode; otherwise it stays 1.
  if (modbusRead == 0) {
    readPins(modbusDoc, fs::modbus_ctrl::kCoils, kInputKeys, coils);
    readPins(modbusDoc, fs::modbus_ctrl::kInBits, kOutputKeys, inBits);
  }
  // trigger is scratch. triggerMode_ changes only when the file matches the stored mode.
  std::int32_t trigger = CaptureRaising;
  if (modbusRead == 0 && readTrigger(modbusDoc, trigger)) {
    if (mode == kModeModbus) {
      triggerMode_ = trigger;
      MODULE_LOG(kInfo, "set modbus triggermode done! {}", trigger);
    } else {
      MODULE_LOG(kInfo, "ignore modbus triggermode ,not modbus mode");
    }
  } else {
    MODULE_LOG(kWarn, "triggermode read faild ,use default CaptureRaising  1 ");
  }
  if (ioRead == 0) {
    readPins(ioDoc, fs::io_ctrl::kIn, kInputKeys, ioIn);
    readPins(ioDoc, fs::io_ctrl::kOut, kOutputKeys, ioOut);
  }
  // This uses ioIn even when the io file failed, so the pins in place before the load count. Pin 5
  // gives index 4; 0 or out of range gives -1.
  const std::int32_t stopPin = ioIn[kEmergencyStop];
  stopDigitalInput_ = stopPin > 0 && stopPin <= kMaxInputPin ? stopPin - 1 : -1;
  if (ioRead == 0 && readTrigger(ioDoc, trigger)) {
    if (mode == kModeIo) {
      triggerMode_ = trigger;
      MODULE_LOG(kInfo, "set IO triggermode done! {}", trigger);
    } else {
      MODULE_LOG(kInfo, "ignore IO triggermode ,not io mode");
    }
  } else {
    MODULE_LOG(kWarn, "triggermode read faild ,use default CaptureRaising  CaptureHigh ");
  }
  MODULE_LOG(kInfo, "load done !");
  return 0;
}

int remoteCtl::transformConfigs() {
  robotMap& map = robotMap::instance();
  // The mode is read back from the robot map, so it is whatever was last stored there.
  const std::int32_t mode = map.loadWord(robot_map::kRemoteMode);
  MODULE_LOG(kInfo, " robotMap::instance().getRobotStatusReadPtr()->g_remoteMode = {}", modeText(mode));
  // Ordered like kOutputKeys; the last word is the power status held in the robot map.
  const std::int32_t* statusWords[kOutputCount] = {
      &readyStatus, &pauseStatus, &alarmStatus, &runStatus, &warningStatus, &remoteStatus,
      reinterpret_cast<const std::int32_t*>(map.entry() + robot_map::kPowerStatus)};
  // A run builds the channels afresh; a refused configuration leaves none.
  outputs_.clear();
  resetInputConfigs();
  stopSource_ = nullptr;
  stopCoil_ = -1;

  // Every pin is checked before any channel is filled in, so one bad pin leaves no channel at all.
  if (mode == kModeIo) {
    for (std::int32_t pin : ioIn) {
      if (pin < 0 || pin > kMaxInputPin) {
        MODULE_LOG(kError, "some pin over range!!!!! ");
        return -1;
      }
    }
    for (std::int32_t pin : ioOut) {
      if (pin < 0 || pin > kMaxOutputPin) {
        MODULE_LOG(kError, "some channle's output index over range return !!!!");
        return -1;
      }
    }
    for (int i = 0; i < kInputCount; ++i) {
      inputChannelCfg& cfg = inputs_[i];
      if (ioIn[i] == 0) {
        MODULE_LOG(kWarn, "{} DI pin is 0, channel not configured", kInputKeys[i]);
        continue;
      }
      // Pin 3 reads gPhyDIs[2].
      const std::uint8_t* source = &gPhyDIs[ioIn[i] - 1];
      cfg.inputType = statusIutput_U8;
      cfg.captureType = triggerMode_;
      cfg.src = source;
      // Starting from the current level keeps the first poll from firing on a level that is
      // already present.
      cfg.lastVal = __atomic_load_n(source, __ATOMIC_RELAXED);
      setName(cfg, "%s DI[%d] ", kInputKeys[i], ioIn[i]);
      MODULE_LOG(kInfo, "{} {:<14}", cfg.name, captureTypeName(cfg.captureType));
    }
    // This must follow the input loop, because it reads the stop channel's finished configuration.
    noteStopInput();
    for (int i = 0; i < kOutputCount; ++i) {
      if (ioOut[i] == 0) continue;
      tagoutputChannelCfg cfg;
      cfg.outputType = statusOutput_U8;
      cfg.matchVal = 1;
      cfg.matchingVal = 1;
      cfg.otherVal = 0;
      cfg.force = 1;
      cfg.src = statusWords[i];
      cfg.dst = &gPhyDOs[ioOut[i] - 1];
      std::snprintf(cfg.name, sizeof cfg.name, "%s DO[%d] ", i == kWarningOut ? "collisionStatus" : kOutputKeys[i],
                    ioOut[i]);
      outputs_.push_back(cfg);
    }
    return 0;
  }

  if (mode == kModeModbus) {
    // Modbus indices are 0-based with -1 for unused; the test rejects anything below -1 or at
    // kTableEntries and above.
    for (std::int32_t index : coils) {
      if (index < -1 || index + 1 > kTableEntries) {
        MODULE_LOG(kError, "some coils over range!!!!! ");
        return -1;
      }
    }
    for (std::int32_t index : inBits) {
      if (index < -1 || index + 1 > kTableEntries) {
        MODULE_LOG(kError, "some coils over range!!!!! ");
        return -1;
      }
    }
    for (int i = 0; i < kInputCount; ++i) {
      inputChannelCfg& cfg = inputs_[i];
      if (coils[i] == -1) {
        MODULE_LOG(kWarn, "{} coil is -1, channel not configured", kInputKeys[i]);
        continue;
      }
      // The coil byte lies at offset kCoils + index within the map entry.
      const auto* source = reinterpret_cast<const std::uint8_t*>(map.entry() + robot_map::kCoils + coils[i]);
      cfg.inputType = statusIutput_U8;
      cfg.captureType = triggerMode_;
      cfg.src = source;
      cfg.lastVal = __atomic_load_n(source, __ATOMIC_RELAXED);
      setName(cfg, "%s coils[%d] ", kInputKeys[i], coils[i]);
      MODULE_LOG(kInfo, "{} {:<14}", cfg.name, captureTypeName(cfg.captureType));
    }
    noteStopInput();
    // stopCoil_ is set only when noteStopInput recorded a source for the stop channel.
    if (stopSource_.load() != nullptr) stopCoil_ = coils[kEmergencyStop];
    for (int i = 0; i < kOutputCount; ++i) {
      if (inBits[i] == -1) continue;
      tagoutputChannelCfg cfg;
      cfg.outputType = statusOutput_U8;
      cfg.matchVal = 1;
      cfg.matchingVal = 1;
      cfg.otherVal = 0;
      cfg.force = 1;
      cfg.src = statusWords[i];
      cfg.dst = map.entry() + robot_map::kDiscreteInputs + inBits[i];
      std::snprintf(cfg.name, sizeof cfg.name, "%s inBits[%d] ", i == kPowerOut ? "inBits_powerstatus" : kOutputKeys[i],
                    inBits[i]);
      outputs_.push_back(cfg);
    }
  }
  // Modes other than io and Modbus succeed with no channels.
  return 0;
}

// Records the byte to watch and the value that means pressed, so emergencyInputPressed reads one
// byte directly. A CaptureNone stop channel records nothing. The value is stored before the
// source, so a reader that sees the new source also sees its value.
void remoteCtl::noteStopInput() {
  const inputChannelCfg& cfg = inputs_[kEmergencyStop];
  // The level the trigger fires on: a falling or low trigger stops on 0.
  std::int32_t pressed = cfg.highLevel;
  switch (cfg.captureType) {
    case CaptureFall:
    case CaptureLow: pressed = cfg.lowLevel; break;
    case CaptureVal: pressed = cfg.matchVal; break;
    case CaptureNone: return;
    default: break;
  }
  stopPressedValue_ = pressed;
  stopSource_ = static_cast<const std::uint8_t*>(cfg.src);
}

// Outside Modbus mode this gives -1, even when stopCoil_ still holds an index from an earlier run.
int remoteCtl::stopCoil() const {
  if (robotMap::instance().loadWord(robot_map::kRemoteMode) != kModeModbus) return -1;
  return stopCoil_.load();
}

// Rereads the stop byte on every call. With CaptureFall and lowLevel 0, a reading of 0 counts as
// pressed.
bool remoteCtl::emergencyInputPressed() const {
  const std::int32_t mode = robotMap::instance().loadWord(robot_map::kRemoteMode);
  if (mode != kModeIo && mode != kModeModbus) return false;
  const std::uint8_t* source = stopSource_.load();
  if (source == nullptr) return false;
  return __atomic_load_n(source, __ATOMIC_RELAXED) == stopPressedValue_.load();
}
