/*
 * Chooses one light code by priority: an alarm first, then a collision without a reaction, then
 * drag, then the switch state. When switched on, the light shows running only in auto mode with a
 * script running or the kernel not stopped; an unknown switch state shows as disabled.
 */
#include "svr/quillon/subProcess/data/duties/status_light_code.h"

namespace status_light {

namespace {

constexpr int kSwitchDisabled = 1;
constexpr int kSwitchEnabled = 2;
constexpr int kScriptRunning = 1;

}  // namespace

int code(const State& s) {
  if (s.alarm) return s.kernelServoAlarm ? kServoAlarm : kAlarm;
  if (s.collision && !s.collisionReaction) return kServoAlarm;
  if (s.dragOn) return kDrag;
  if (s.switchState == kSwitchDisabled) return kDisabled;
  if (s.switchState == kSwitchEnabled) {
    if (s.autoMode && (s.scriptWord == kScriptRunning || !s.kernelStopped)) return kRunning;
    return kEnabled;
  }
  return kDisabled;
}

}  // namespace status_light
