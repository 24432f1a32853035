/*
 * Runs the profile steps of one cycle in their fixed order. A null axes group skips the whole
 * cycle.
 */
#include "algs/src/control/cycle/profile.h"

#include "algs/src/control/cycle/dynamics_stage.h"

void Profile(AxesGroupRef* axesGroup) {
  if (axesGroup == nullptr) return;
  KineticFdCal(*axesGroup);
  Dynamics(true);
  ProfileCalculate();
  AxisCheck();
  JointAngleToPulse(*axesGroup);
}
