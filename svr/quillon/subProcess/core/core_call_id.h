#pragma once

// The core's interCall ids: its call table's rows and every caller name them
// from here.
enum class CoreCallId : int {
  kLoop = 0,
  kUpdateDO = 1,
  kUpdateDI = 2,
  kOutputPtr = 3,
  kInput = 4,
  kPose = 5,
  kInitParams = 6,
  kClearAlarm = 7,
  kAlarms = 8,
  kVersion = 9,
  kArmOrientation = 10,
  kAlgsTime = 11,
  kVisionData = 12,
  kStepInEnable = 13,
  kReadyStatus = 14,
  kStopStatus = 15,
  kModbusDO = 16,
  kModbusDI = 17,
  kInputPtr = 18,
  kRunData = 19,
};

constexpr int coreCallNumber(CoreCallId id) { return static_cast<int>(id); }
