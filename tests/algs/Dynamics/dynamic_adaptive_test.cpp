// The friction adaptation's gates, step, clamp and floor, and the torque
// feed-forward in drive units.
#include <cstring>

#include <gtest/gtest.h>

#include "algs/src/Dynamics/dynamic_adaptive.h"
#include "algs/src/Dynamics/scara_idm.h"
#include "algs/src/common/kernel/dynamics_state.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "tests/algs/Dynamics/idm_fixture.h"

namespace ZELOR_TEST_UNIT {

// The fixture saves the friction record, the joint parameters, the dynamic info and four mode
// globals, then sets the gate combination that the tests treat as allowed: safe mode 1, excitation
// 0, feed-forward 0, executing. TearDown puts everything back before the base fixture's TearDown,
// which reverses the order of SetUp.
class DynamicAdaptive : public IdmFixture {
 protected:
  void SetUp() override {
    IdmFixture::SetUp();
    std::memcpy(savedParams_, gBasicDynamicParams, sizeof savedParams_);
    std::memcpy(savedJointPara_, gJointPara, sizeof savedJointPara_);
    savedInfo_ = gDynamicInfo;
    savedModes_[0] = gSafeMode;
    savedModes_[1] = gExcitMode;
    savedModes_[2] = gFeedForwardMode;
    savedModes_[3] = gRobotPrfMode;
    // Every element starts at 7, so a write to anything other than elements 2 and 8 shows up as a
    // changed 7.
    for (float& v : gBasicDynamicParams) v = 7.0f;
    gSafeMode = 1;
    gExcitMode = 0;
    gFeedForwardMode = 0;
    gRobotPrfMode = kPrfExecute;
    // Zeroed so that no qd or tau left over from an earlier test feeds the step.
    gDynamicInfo = {};
  }
  void TearDown() override {
    std::memcpy(gBasicDynamicParams, savedParams_, sizeof savedParams_);
    std::memcpy(gJointPara, savedJointPara_, sizeof savedJointPara_);
    gDynamicInfo = savedInfo_;
    gSafeMode = savedModes_[0];
    gExcitMode = savedModes_[1];
    gFeedForwardMode = savedModes_[2];
    gRobotPrfMode = savedModes_[3];
    IdmFixture::TearDown();
  }

 private:
  float savedParams_[kBasicDynamicParamCount] = {};
  double savedJointPara_[9] = {};
  tagDynamicInfo savedInfo_{};
  std::uint8_t savedModes_[4] = {};
};

// The expected change is -(modelTau - measured)·0.02·qd, clamped to ±0.1 and zero unless |qd| is
// above 0.5. For example, qd = -2 gives -(3 - 1)·0.02·(-2) = +0.08, and modelTau 30 gives
// -(29·0.02·1) = -0.58, which is clamped to -0.1. Each case runs for joint 1 and then for joint 2.
TEST_F(DynamicAdaptive, StepIsTheClampedTorqueErrorTimesSpeed) {
  const struct {
    float qd, modelTau, measured, change;
  } cases[] = {
      {1.0f, 3.0f, 1.0f, -0.04f},   // (3 - 1)·0.02·1
      {-2.0f, 3.0f, 1.0f, 0.08f},   // (3 - 1)·0.02·(-2)
      {1.0f, 30.0f, 1.0f, -0.1f},   // clamped
      {-1.0f, 30.0f, 1.0f, 0.1f},   // clamped
      {0.5f, 30.0f, 1.0f, 0.0f},    // not above 0.5 rad/s
      {-0.5f, 30.0f, 1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qd);
    for (int j = 0; j < 2; ++j) {
      // Both coefficients and both speeds are reset on every pass, because the previous pass moved
      // one of them.
      gBasicDynamicParams[2] = 1.0f;
      gBasicDynamicParams[8] = 1.0f;
      gDynamicInfo.qd[0] = gDynamicInfo.qd[1] = 0.0f;
      gDynamicInfo.qd[j] = c.qd;
      gDynamicInfo.tau[j] = c.modelTau;
      float measured[2] = {0.0f, 0.0f};
      measured[j] = c.measured;
      DynamicParameterAdaptive_scara(measured, 0);
      // Joint 1's coefficient is element 2 and joint 2's is element 8. The joint that is not
      // moving must keep its 1.0.
      const int mine = j == 0 ? 2 : 8;
      const int other = j == 0 ? 8 : 2;
      EXPECT_NEAR(gBasicDynamicParams[mine], 1.0f + c.change, 1e-6) << "joint " << j + 1;
      EXPECT_EQ(gBasicDynamicParams[other], 1.0f) << "joint " << j + 1;
    }
  }
  // Nothing else of the record changes.
  for (int i = 0; i < kBasicDynamicParamCount; ++i) {
    // This runs after every case and joint, so it covers every call made in the loop.
    if (i != 2 && i != 8) {
      EXPECT_EQ(gBasicDynamicParams[i], 7.0f) << "element " << i;
    }
  }
}

// The step is -(10 - 0)·0.02·2 = -0.4, which is clamped to -0.1. That takes 0.05 to -0.05, and the
// floor raises the result to 0.
TEST_F(DynamicAdaptive, NeverLeavesTheViscousFrictionBelowZero) {
  gBasicDynamicParams[2] = 0.05f;
  gDynamicInfo.qd[0] = 2.0f;
  gDynamicInfo.tau[0] = 10.0f;
  float measured[2] = {0.0f, 0.0f};
  DynamicParameterAdaptive_scara(measured, 0);
  EXPECT_EQ(gBasicDynamicParams[2], 0.0f);
}

// Element 8 starts negative while joint 2 has zero speed, so no step can move it and only the
// floor can change it. The jog row shows that the floor still applies when the adaptive step is
// gated off by the profile mode.
TEST_F(DynamicAdaptive, ActsOnlyWhenAllowed) {
  struct Gate {
    const char* name;
    int disable;
    std::uint8_t safe, excit, feedForward, prfMode;
    bool adapts;
    bool floors;  // negative coefficients are raised to 0
  };
  const Gate gates[] = {
      {"allowed", 0, 1, 0, 0, kPrfExecute, true, true},
      {"excitation 33", 0, 1, 33, 0, kPrfExecute, true, true},
      {"disabled", 1, 1, 0, 0, kPrfExecute, false, false},
      {"not safe mode", 0, 0, 0, 0, kPrfExecute, false, false},
      {"excitation 1", 0, 1, 1, 0, kPrfExecute, false, false},
      {"feed-forward", 0, 1, 0, 1, kPrfExecute, false, false},
      {"not executing", 0, 1, 0, 0, kPrfJogJoint, false, true},
  };
  for (const Gate& g : gates) {
    SCOPED_TRACE(g.name);
    gSafeMode = g.safe;
    gExcitMode = g.excit;
    gFeedForwardMode = g.feedForward;
    gRobotPrfMode = g.prfMode;
    gBasicDynamicParams[2] = 1.0f;
    gBasicDynamicParams[8] = -0.5f;
    gDynamicInfo.qd[0] = 1.0f;
    gDynamicInfo.qd[1] = 0.0f;
    gDynamicInfo.tau[0] = 3.0f;
    float measured[2] = {1.0f, 0.0f};
    DynamicParameterAdaptive_scara(measured, g.disable);
    // 0.96 = 1 + (-(3 - 1)·0.02·1) when the gate allows the step.
    EXPECT_NEAR(gBasicDynamicParams[2], g.adapts ? 0.96f : 1.0f, 1e-6);
    EXPECT_EQ(gBasicDynamicParams[8], g.floors ? 0.0f : -0.5f);
  }
}

// The feed-forward must store the model torques of joints 1 and 2 in gDynamicInfo.tau and output
// -tau·1000 / gJointPara[5 + j] / 0.1416 per joint, leaving tau[3] alone.
TEST_F(DynamicAdaptive, FeedForwardInDriveUnits) {
  gJointPara[5] = 50.0;
  gJointPara[6] = 30.0;
  gDynamicInfo.q[1] = 0.4f;
  gDynamicInfo.qd[0] = 1.5f;
  gDynamicInfo.qd[1] = -0.7f;
  gDynamicInfo.qdd[0] = 2.0f;
  gDynamicInfo.qdd[1] = 1.0f;
  // A sentinel in tau[3]: the feed-forward covers only joints 1 and 2.
  gDynamicInfo.tau[3] = 9.0f;
  float tau[3] = {};
  IDM_W7(tau, gDynamicInfo.q, gDynamicInfo.qd, gDynamicInfo.qdd);
  float out[2] = {};
  DynamicFeedForward_scara(out);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(gDynamicInfo.tau[j], tau[j]) << "model torque of joint " << j + 1;
    // The expected value is formed in double and rounded once to float, so the exact comparison
    // only holds if the output is computed in the same order and precision.
    const double expected = -static_cast<double>(tau[j]) * 1000.0 / gJointPara[5 + j] / 0.1416;
    EXPECT_EQ(out[j], static_cast<float>(expected)) << "joint " << j + 1;
  }
  // A float-only cross-check of joint 1 with gear parameter 50, at a looser tolerance that does
  // not depend on the rounding order.
  EXPECT_NEAR(out[0], -tau[0] * 1000.0f / 50.0f / 0.1416f, 1e-2);
  EXPECT_EQ(gDynamicInfo.tau[3], 9.0f);
}

}  // namespace ZELOR_TEST_UNIT
