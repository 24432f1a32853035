// Cosine profile: rest to rest on whole periods, its branches, evaluation and inversion.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "algs/src/PTP/profiles/traj_plan_cos.h"

namespace ZELOR_TEST_UNIT {

// Tests the cosine profile planner TrajPlanCos and the functions that read its result:
// getPosVelAccCos and JointCalcCos give position at a time, TimeCalcCos gives the time for a
// position, and TrajPlanTimeCos stretches a plan. TrajPlanCos fills the motion table of a
// TrajPlanData, with knots 0 to 7 holding time, pos, vel, acc and jerk. Every successful plan goes
// through expectRestToRest, which checks the knots and then samples the motion against all three
// readers. The inputs are one case per planner branch, then 300 seeded random cases. Further tests
// cover empty and refused input, times outside the plan, re-timing, and a plan whose positions are
// shifted.
constexpr double kPeriod = 0.004;
constexpr double kPiF = 3.1415927410125732;

// Builds planner input from the given limits and the 0.004 period. vStart and vEnd are non-zero,
// so a profile that read them would fail the zero-speed checks in expectRestToRest.
TrajPlanData cosine(double dist, double vMax, double aMax, double jerk) {
  TrajPlanData p{};
  p.dist = dist;
  p.vMax = vMax;
  p.aMax = aMax;
  p.aMaxDec = 1;  // not read
  p.jerk = jerk;
  p.vStart = 33;  // not read: the profile runs from rest to rest
  p.vEnd = 44;
  p.period = kPeriod;
  return p;
}

// in supplies the distance and limits. p is the finished plan and is taken by value, so the
// non-const pointers passed to JointCalcCos and TimeCalcCos cannot change the caller's record.
void expectRestToRest(const TrajPlanData& in, TrajPlanData p) {
  const MotionData& m = p.motion;
  // time[1] is the divisor of w below; the ASSERT ends the helper before a zero duration reaches
  // it.
  ASSERT_GT(m.time[1], 0.0);
  // The total time must be a whole number of periods, e.g. 0.2 / 0.004 = 50; the 1e-6 tolerance
  // absorbs rounding in the division.
  const double periods = m.time[7] / kPeriod;
  EXPECT_NEAR(periods, std::round(periods), 1e-6);
  EXPECT_EQ(m.vel[0], 0.0);
  EXPECT_EQ(m.acc[0], 0.0);
  // End speed and acceleration are judged relative to the limits, so with vMax 100 the plan may
  // end at up to 1e-4.
  EXPECT_NEAR(m.vel[7], 0.0, 1e-6 * in.vMax);
  EXPECT_NEAR(m.acc[7], 0.0, 1e-6 * in.aMax);
  // The plan always moves by |dist|, so the negative case must end at 50.2. The tolerance is
  // relative, with a floor of 1e-6 for short moves.
  EXPECT_NEAR(m.pos[7], std::fabs(in.dist), 1e-6 * std::max(1.0, std::fabs(in.dist)));
  for (int k : {1, 3, 5, 7}) EXPECT_GT(m.jerk[k], 0.0) << "amplitudes are stored positive";
  // tTotal must equal the last knot time, and p.jerk is overwritten with the larger amplitude of
  // knots 1 and 5.
  EXPECT_EQ(p.tTotal, m.time[7]);
  EXPECT_EQ(p.jerk, std::max(m.jerk[1], m.jerk[5]));
  // The jerk segments share one duration, so one w serves them all.
  for (int k : {3, 5, 7}) EXPECT_NEAR(m.time[k] - m.time[k - 1], m.time[1], 1e-12);

  // Continuous everywhere, at rest at both ends, never beyond vMax.
  const double w = kPiF / m.time[1];
  // Each position may fall at most 1e-9 below the one before, so the sampled motion never
  // reverses.
  double prevPos = 0;
  // 401 samples from 0 to time[7] inclusive, so both ends are evaluated.
  for (int i = 0; i <= 400; ++i) {
    const double t = m.time[7] * i / 400;
    // The outputs are seeded with -1, so a sample left unwritten fails the monotonicity and
    // JointCalcCos checks.
    double pos = -1, vel = -1, acc = -1;
    getPosVelAccCos(p.motion, w, t, kPeriod, pos, vel, acc);
    EXPECT_GE(pos, prevPos - 1e-9) << "t " << t;
    EXPECT_LE(vel, in.vMax * (1 + 1e-6)) << "t " << t;
    // JointCalcCos takes no w and works its timing out from the plan, yet it must match the direct
    // evaluation to 1e-12.
    EXPECT_NEAR(pos, JointCalcCos(&p, t), 1e-12);
    prevPos = pos;
  }
  // Inversion on the moving part.
  for (int i = 1; i < 20; ++i) {
    // Fractions 1/20 to 19/20 skip both ends, where the speed is zero and position hardly changes
    // with time. The round trip is therefore judged in position, to 2e-5.
    const double t = m.time[7] * i / 20;
    const double s = JointCalcCos(&p, t);
    EXPECT_NEAR(JointCalcCos(&p, TimeCalcCos(&p, s)), s, 2e-5) << "t " << t;
  }
}

// name becomes the gtest parameter suffix through the lambda in the instantiation.
struct CosCase {
  const char* name;
  TrajPlanData in;
};

class TrajPlanCosBranches : public ::testing::TestWithParam<CosCase> {};

TEST_P(TrajPlanCosBranches, StartsAndEndsAtRestOnWholePeriods) {
  TrajPlanData p = GetParam().in;
  ASSERT_EQ(TrajPlanCos(&p), 0);
  expectRestToRest(GetParam().in, p);
}

// All cases share jerk 5000 and differ in dist, vMax and aMax so that each reaches the branch it
// is named after. The negative case is checked against its magnitude.
INSTANTIATE_TEST_SUITE_P(Branches, TrajPlanCosBranches,
                         ::testing::Values(CosCase{"accelerationLimitAndCruise", cosine(300.3, 100, 400, 5000)},
                                           CosCase{"accelerationLimitNoCruise", cosine(30.1, 100, 400, 5000)},
                                           CosCase{"velocityLimitBelowAcceleration", cosine(100.7, 20, 2000, 5000)},
                                           CosCase{"velocityLimitShort", cosine(1.3, 20, 2000, 5000)},
                                           CosCase{"shortCubeRoot", cosine(0.7, 100, 400, 5000)},
                                           CosCase{"negativeDistance", cosine(-50.2, 100, 400, 5000)}),
                         [](const ::testing::TestParamInfo<CosCase>& info) { return std::string(info.param.name); });

TEST(TrajPlanCos, RandomPlansRunRestToRest) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 300; ++i) {
    const TrajPlanData in = cosine(std::pow(10, -2 + 4 * u(rng)), 1 + 500 * u(rng), 10 + 3000 * u(rng),
                                   100 + 20000 * u(rng));
    TrajPlanData p = in;
    ASSERT_EQ(TrajPlanCos(&p), 0);
    expectRestToRest(in, p);
    // Stops at the first failing draw and names its inputs, so the report points at one
    // reproducible case.
    if (HasFailure()) {
      ADD_FAILURE() << "dist " << in.dist << " vMax " << in.vMax << " aMax " << in.aMax << " jerk " << in.jerk;
      return;
    }
  }
}

TEST(TrajPlanCos, EmptyAndUnusableInputs) {
  // A distance of 1e-11 is planned as no motion: success with zero total time and zero jerk.
  TrajPlanData empty = cosine(1e-11, 100, 400, 5000);
  ASSERT_EQ(TrajPlanCos(&empty), 0);
  EXPECT_EQ(empty.tTotal, 0.0);
  EXPECT_EQ(empty.jerk, 0.0);
  EXPECT_EQ(JointCalcCos(&empty, 0.0), 0.0) << "an empty plan evaluates without NaN";
  EXPECT_EQ(JointCalcCos(&empty, 0.5), 0.0);

  // Zero vMax, NaN aMax, zero jerk and NaN dist are each refused with -1, and memcmp confirms the
  // record is left byte for byte as given.
  for (TrajPlanData in : {cosine(10, 0, 400, 5000), cosine(10, 100, NAN, 5000), cosine(10, 100, 400, 0),
                          cosine(NAN, 100, 400, 5000)}) {
    TrajPlanData p = in;
    EXPECT_EQ(TrajPlanCos(&p), -1);
    EXPECT_EQ(std::memcmp(&p, &in, sizeof p), 0);
  }
  TrajPlanData noPeriod = cosine(10, 100, 400, 5000);
  noPeriod.period = 0;
  EXPECT_EQ(TrajPlanCos(&noPeriod), -1);
}

// Times before 0, after tTotal, and NaN lie in no segment, so getPosVelAccCos must leave its
// outputs at their seeded 7, 8 and 9.
TEST(TrajPlanCos, EvaluationWritesNothingOutsideThePlan) {
  TrajPlanData p = cosine(30.1, 100, 400, 5000);
  ASSERT_EQ(TrajPlanCos(&p), 0);
  const double w = kPiF / p.motion.time[1];
  for (double t : {-0.01, p.tTotal + 1e-6, std::numeric_limits<double>::quiet_NaN()}) {
    double pos = 7, vel = 8, acc = 9;
    getPosVelAccCos(p.motion, w, t, kPeriod, pos, vel, acc);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(vel, 8);
    EXPECT_EQ(acc, 9);
  }
  // JointCalcCos clamps instead: 0 before the start and the final knot position after the end.
  EXPECT_EQ(JointCalcCos(&p, -0.01), 0.0);
  EXPECT_EQ(JointCalcCos(&p, p.tTotal + 1.0), p.motion.pos[7]);
}

TEST(TrajPlanCos, RetimingAndStartShiftedInversion) {
  TrajPlanData p = cosine(30.1, 100, 400, 5000);
  ASSERT_EQ(TrajPlanCos(&p), 0);
  const TrajPlanData before = p;
  // Doubling the duration keeps the shape: at 30 % of either total time the position is the same
  // to 1e-9.
  TrajPlanTimeCos(&p, before.tTotal * 2);
  EXPECT_DOUBLE_EQ(p.tTotal, before.tTotal * 2);
  EXPECT_NEAR(JointCalcCos(&p, p.tTotal * 0.3), JointCalcCos(&const_cast<TrajPlanData&>(before), before.tTotal * 0.3),
              1e-9);

  TrajPlanData shifted = before;
  // Adding 0.5 to every knot gives a plan that starts at 0.5. A position below that start maps to
  // time 0, and positions inside the plan must still invert.
  for (double& x : shifted.motion.pos) x += 0.5;
  EXPECT_EQ(TimeCalcCos(&shifted, 0.25), 0.0) << "before the shifted start";
  const double s = JointCalcCos(&shifted, before.tTotal * 0.4);
  EXPECT_NEAR(JointCalcCos(&shifted, TimeCalcCos(&shifted, s)), s, 2e-5);
}

}  // namespace ZELOR_TEST_UNIT
