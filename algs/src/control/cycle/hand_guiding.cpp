/*
 * Holds the hand-guiding switch in gIsHandGuiding and turns the joint torques that the dynamics
 * stage left in gDynamicInfo.tau into the friction set value for each joint.
 */
#include "algs/src/control/cycle/hand_guiding.h"

#include <cmath>

#include "algs/src/common/kernel/dynamics_state.h"
#include "algs/src/common/kernel/kernel_state.h"

namespace {

constexpr double kMinFriction = 0.003;  // joints 1-3
constexpr double kJoint4Friction = 0.0002;
constexpr double kScrewPi = 3.1416;
constexpr double kScrewScale = 0.01;

}  // namespace

void SetHandGuiding(bool on) { gIsHandGuiding = on ? 1 : 0; }

// The hand-guiding torque the dynamics stage computed, as the drive takes it.
double HandGuidingFriction(int joint) {
  if (gIsHandGuiding == 0) return 0.0;
  if (joint == 3) return kJoint4Friction;
  const double torque = gDynamicInfo.tau[joint];
  // Joint index 2 divides by kScrewPi and scales by 0.01. Joints 0 and 1 multiply by gJointPara[5]
  // and gJointPara[6] respectively.
  double friction = joint == 2 ? torque / kScrewPi * kScrewScale : torque * gJointPara[5 + joint];
  if (!std::isfinite(friction)) friction = 0.0;
  // Values below 0.003 in magnitude are raised to 0.003, keeping their sign. For example, -0.001
  // becomes -0.003, and 0.0 becomes +0.003.
  if (std::fabs(friction) < kMinFriction) friction = std::copysign(kMinFriction, friction);
  return friction;
}
