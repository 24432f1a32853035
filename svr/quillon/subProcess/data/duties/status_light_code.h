#pragma once

// The status-light code of the robot from what the status-light thread
// knows in one pass.
namespace status_light {

inline constexpr int kDisabled = 1;
inline constexpr int kDrag = 2;
inline constexpr int kEnabled = 16;
inline constexpr int kRunning = 32;
inline constexpr int kAlarm = 256;
inline constexpr int kServoAlarm = 512;

struct State {
  bool alarm = false;
  // Kernel alarm byte 8 or 9 non-zero.
  bool kernelServoAlarm = false;
  bool dragOn = false;
  int switchState = 0;
  bool autoMode = false;
  int scriptWord = 0;
  bool kernelStopped = true;
  bool collision = false;
  // A collision raises its alarm instead of showing on the light.
  bool collisionReaction = false;
};

int code(const State& s);

}  // namespace status_light
