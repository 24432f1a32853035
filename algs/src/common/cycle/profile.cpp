/*
 * Runs one cycle's stages in fixed order on an axes group; a null group does nothing.
 */
#include "algs/src/common/cycle/profile.h"

#include "algs/src/Dynamics/dynamics_stage.h"

void Profile(AxesGroupRef* axesGroup) {
  if (axesGroup == nullptr) return;
  KineticFdCal(*axesGroup);
  Dynamics(true);
  ProfileCalculate();
  AxisCheck();
  JointAngleToPulse(*axesGroup);
}
