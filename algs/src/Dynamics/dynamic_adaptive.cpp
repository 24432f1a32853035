/*
 * Adapts the viscous friction of joints 1 and 2 and turns model torques into drive-unit
 * feed-forward. DynamicFeedForward_scara refreshes gDynamicInfo.tau through IDM_W7.
 * DynamicParameterAdaptive_scara compares that stored tau with the measured torques, so it adapts
 * against whatever the last feed-forward call left.
 */
#include "algs/src/Dynamics/dynamic_adaptive.h"

#include <cmath>

#include "algs/src/Dynamics/scara_idm.h"
#include "algs/src/common/kernel/dynamics_state.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"

namespace {

constexpr int kFV[2] = {2, 8};  // FV1, FV2 in gBasicDynamicParams
constexpr float kAdaptRate = 0.02f;
constexpr float kAdaptStep = 0.1f;
constexpr float kAdaptMinSpeed = 0.5f;  // rad/s
// Joint torque (N·m) to drive units: tau·1000 / gear ratio / 0.1416.
constexpr double kPerMille = 1000.0;
constexpr double kTorqueConstant = 0.1416;

}  // namespace

void DynamicParameterAdaptive_scara(float* tauMeasured, int disable) {
  if (disable != 0 || gSafeMode == 0 || gExcitMode == 1 || gFeedForwardMode != 0) return;
  if (gRobotPrfMode == kPrfExecute) {
    for (int j = 0; j < 2; ++j) {
      const float qd = gDynamicInfo.qd[j];
      if (std::fabs(qd) > kAdaptMinSpeed) {
        // The step is the torque error times 0.02 times the speed, clamped to ±0.1. A model torque
        // of 2.0 against a measured 1.0 at 1 rad/s lowers the coefficient by 0.02.
        gBasicDynamicParams[kFV[j]] -= minAbs((gDynamicInfo.tau[j] - tauMeasured[j]) * kAdaptRate * qd, kAdaptStep);
      }
    }
  }
  for (int index : kFV) {
    if (gBasicDynamicParams[index] < 0.0f) gBasicDynamicParams[index] = 0.0f;
  }
}

void DynamicFeedForward_scara(float* out) {
  IDM_W7(gDynamicInfo.tau, gDynamicInfo.q, gDynamicInfo.qd, gDynamicInfo.qdd);
  for (int j = 0; j < 2; ++j) {
    // A torque of 1 N·m through a gear of 50 gives 1·1000/50/0.1416 ≈ 141.2, which is sent
    // negated.
    const double gear = gJointPara[5 + j];
    // No feed-forward through a joint whose gear ratio is not set up yet.
    out[j] = gear == 0.0 ? 0.0f
                         : static_cast<float>(-static_cast<double>(gDynamicInfo.tau[j]) * kPerMille / gear /
                                              kTorqueConstant);
  }
}
