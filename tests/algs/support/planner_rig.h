#pragma once

// The kernel ready to plan queued moves from real packets: the queued-move
// records cleared, the test arm, S-curve profiles without dynamic limits,
// true motion or input shaping. The motion settings go through the command
// intake, as a client sends them.

#include <array>
#include <cstdint>

#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "tests/algs/support/kernel_commands.h"
#include "tests/algs/support/queued_moves_standin.h"

namespace zelor::test {

class PlannerRig : public KernelCommands {
 protected:
  using Limits = std::array<double, 4>;

  void SetUp() override {
    KernelCommands::SetUp();
    ResetQueuedMoveState();
    SetTestArm();
    gPeriodTime = 0.004;
    gAccType = 1;
    gMinAccT1 = 0.08;
    gDynamicOptimal = 0;
    gUsingTrueMotion = 0;
    gInputShaping = 0;
  }
  void TearDown() override {
    for (int i = 0; i < kShapingChannels; ++i) vInitShape(i, {0.0, kShapingOffFrequency, 0.004});
    ResetQueuedMoveState();
    gAccType = 0;
    gMinAccT1 = 0.08;
    gDynamicOptimal = 0;
    gUsingTrueMotion = 0;
    gInputShaping = 0;
    gLoad = {};
    gLoadFullParams = {};
    KernelCommands::TearDown();
  }

  // Id 52: the global speed ratio.
  void setSpeedFactor(std::uint8_t percent) {
    exchange([&](PluginBase& c) { return c.alloc_SetSpeedFactorParams(percent, false); });
  }
  // Id 80: velocity, acceleration and jerk of each joint.
  void setJointLimits(const Limits& v, const Limits& a, const Limits& j) {
    tagPTPJointParams params{};
    for (int i = 0; i < 4; ++i) {
      params.velocity[i] = static_cast<float>(v[i]);
      params.acceleration[i] = static_cast<float>(a[i]);
      params.jerk[i] = static_cast<float>(j[i]);
    }
    exchange([&](PluginBase& c) { return c.alloc_SetPTPJointParams(&params, 0); });
  }
  // The same limits for every joint.
  void setJointLimits(float v, float a, float j) { setJointLimits({v, v, v, v}, {a, a, a, a}, {j, j, j, j}); }
  // Id 81: linear and rotational velocity, acceleration, jerk; the reply.
  Packet setCoordinate(const tagPTPCoordinateParams& p) {
    return exchange([&](PluginBase& c) { return c.alloc_SetPTPCoordinateParams(&p, 0); });
  }
  // Id 83 for joint moves: the joint velocity and acceleration percentages,
  // the Cartesian ones at 100.
  void setJointRatios(float velocity, float acceleration) {
    tagPTPCommonParams common{};
    common.velocityRatio = velocity;
    common.accelerationRatio = acceleration;
    common.xyzVelocityRatio = 100;
    common.xyzAccelerationRatio = 100;
    exchange([&](PluginBase& c) { return c.alloc_SetPTPCommonParams(&common, 0); });
  }
  // Id 83 for Cartesian moves: the joint ratios at 100, the Cartesian
  // velocity and acceleration percentages given (the handler derives the rest).
  void setCartesianRatios(float velocity, float acceleration) {
    const tagPTPCommonParams p{100,          100,          100,          velocity,    velocity,
                               acceleration, acceleration, acceleration, acceleration};
    exchange([&](PluginBase& c) { return c.alloc_SetPTPCommonParams(&p, 0); });
  }
  // Id 51.
  void setTransition(std::uint8_t percent) {
    exchange([&](PluginBase& c) { return c.alloc_SetTransitionCmd(percent, false); });
  }
  // Id 50.
  void setArm(char arm) {
    exchange([&](PluginBase& c) { return c.alloc_SetArmOrientation(arm, 0); });
  }
};

}  // namespace zelor::test
