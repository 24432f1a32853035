/*
 * Checks status_light::code against a table of State values. Each State is a default State changed
 * by one lambda, so a case differs from the defaults only in the fields it sets. The expected
 * codes fix the precedence the function keeps. An alarm wins over a collision and over drag, and a
 * kernel servo alarm turns the alarm's 256 into 512. Drag wins over the enable switch. In auto
 * mode an enabled robot reports 32 once a script runs or the kernel moves, and 16 otherwise.
 */
#include "svr/quillon/subProcess/data/duties/status_light_code.h"

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

using status_light::State;

// Builds a default State and applies one change to it. Only a captureless lambda converts to this
// function pointer, so the table's lambdas capture nothing.
State with(void (*change)(State&)) {
  State s;
  change(s);
  return s;
}

TEST(StatusLightCode, FollowsAlarmDragSwitchModeAndCollision) {
  struct Case {
    const char* name;
    State state;
    int code;
  };
  const Case cases[] = {
      {"unknown switch", with([](State&) {}), 1},
      {"disabled", with([](State& s) { s.switchState = 1; }), 1},
      {"enabled, manual", with([](State& s) { s.switchState = 2; }), 16},
      {"drag beats the switch", with([](State& s) {
         s.switchState = 2;
         s.dragOn = true;
       }),
       2},
      {"auto, enabled, stopped, no script", with([](State& s) {
         s.switchState = 2;
         s.autoMode = true;
       }),
       16},
      {"auto, enabled, script running", with([](State& s) {
         s.switchState = 2;
         s.autoMode = true;
         s.scriptWord = 1;
       }),
       32},
      {"auto, enabled, kernel moving", with([](State& s) {
         s.switchState = 2;
         s.autoMode = true;
         s.kernelStopped = false;
       }),
       32},
      {"auto, disabled, moving", with([](State& s) {
         s.switchState = 1;
         s.autoMode = true;
         s.kernelStopped = false;
       }),
       1},
      {"manual, enabled, moving", with([](State& s) {
         s.switchState = 2;
         s.kernelStopped = false;
       }),
       16},
      {"alarm", with([](State& s) {
         s.alarm = true;
         s.switchState = 2;
         s.dragOn = true;
       }),
       256},
      {"alarm with kernel byte 8 or 9", with([](State& s) {
         s.alarm = true;
         s.kernelServoAlarm = true;
       }),
       512},
      {"collision without reaction", with([](State& s) {
         s.switchState = 2;
         s.collision = true;
       }),
       512},
      {"collision with reaction raises its alarm instead", with([](State& s) {
         s.switchState = 2;
         s.collision = true;
         s.collisionReaction = true;
       }),
       16},
      {"alarm beats a collision", with([](State& s) {
         s.alarm = true;
         s.collision = true;
       }),
       256},
  };
  // The loop carries no SCOPED_TRACE, so the case name is streamed into each expectation to show
  // which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(status_light::code(c.state), c.code) << c.name;
  }
}

}  // namespace ZELOR_TEST_UNIT
