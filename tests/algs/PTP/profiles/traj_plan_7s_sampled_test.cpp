// Seven-segment plans sampled densely in time: over seeded moves of every
// class of boundary speeds (limits over two decades) a plan never breaks a
// limit between its boundaries, never runs backwards and never passes the
// distance; and moves between running speeds for which no forward plan of
// whole periods exists are refused with the record untouched.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "algs/src/PTP/profiles/traj_plan_7s.h"
#include "tests/algs/PTP/profiles/plan_inputs.h"
#include "tests/algs/PTP/profiles/plan_search.h"

namespace ZELOR_TEST_UNIT {

constexpr double kTol = 1e-9;

// Samples the plan every `step` seconds and at every boundary; returns what
// is wrong, or "" when nothing is. Jerk is read from the change of
// acceleration between samples, so a wrong stored jerk shows too.
std::string sampledBreach(const TrajPlanData& in, TrajPlanData& plan) {
  const double total = plan.tTotal;
  const double top = std::max({in.vMax, in.vStart, in.vEnd}) * (1 + kTol);
  const double aTop = std::max(in.aMax, in.aMaxDec) * (1 + kTol) + kTol;
  const double step = total / 4000.0;
  double lastPos = 0.0;
  double lastAcc = 0.0;
  double lastT = 0.0;
  for (int i = 0; i <= 4000; ++i) {
    const double t = i * step;
    double pos = 0.0;
    double vel = 0.0;
    double acc = 0.0;
    getPosVelAcc(plan.motion, t, plan.period, pos, vel, acc);
    if (vel > top) return "velocity " + std::to_string(vel) + " at " + std::to_string(t);
    if (vel < -kTol * std::max(1.0, in.vMax)) return "runs backwards at " + std::to_string(t);
    if (std::fabs(acc) > aTop) return "acceleration " + std::to_string(acc) + " at " + std::to_string(t);
    if (pos > in.dist * (1 + kTol) + kTol) return "passes the distance at " + std::to_string(t);
    if (pos < lastPos - kTol * std::max(1.0, in.dist)) return "position falls at " + std::to_string(t);
    if (i > 0 && std::fabs(acc - lastAcc) > in.jerk * (t - lastT) * (1 + 1e-6) + 1e-6 * aTop) {
      return "jerk at " + std::to_string(t);
    }
    lastPos = pos;
    lastAcc = acc;
    lastT = t;
  }
  double pos = 0.0;
  double vel = 0.0;
  double acc = 0.0;
  getPosVelAcc(plan.motion, total, plan.period, pos, vel, acc);
  if (std::fabs(pos - in.dist) > kTol * std::max(1.0, in.dist)) return "ends at " + std::to_string(pos);
  if (std::fabs(vel - in.vEnd) > kTol * std::max(1.0, in.vEnd)) return "end speed " + std::to_string(vel);
  return "";
}

enum class Ends { kRestToRest, kRestToSpeed, kSpeedToRest, kSpeedToSpeed };

// Top speed 10-1000, acceleration 100-10000, jerk 1e3-1e5 (each side its
// own), distance 0.5-500; a running speed anywhere below the top speed.
TrajPlanData draw(std::mt19937_64& rng, Ends ends) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto decades = [&](double low, double n) { return low * std::pow(10.0, n * u(rng)); };
  TrajPlanData in = planInputs(decades(0.5, 3), decades(10, 2), decades(100, 2), decades(100, 2), decades(1e3, 2), 0, 0);
  if (ends == Ends::kSpeedToRest || ends == Ends::kSpeedToSpeed) in.vStart = u(rng) * in.vMax;
  if (ends == Ends::kRestToSpeed || ends == Ends::kSpeedToSpeed) in.vEnd = u(rng) * in.vMax;
  in.vCurrent = in.vStart;
  return in;
}

TEST(TrajPlan7SSampled, PlansOfEveryClassKeepTheirLimitsBetweenBoundaries) {
  std::mt19937_64 rng(0x5a3b1e);
  int planned[4] = {};
  for (int i = 0; i < 2000; ++i) {
    const Ends ends = static_cast<Ends>(i % 4);
    const TrajPlanData in = draw(rng, ends);
    TrajPlanData plan = in;
    if (TrajPlan7S(&plan) != 0) {
      ASSERT_EQ(std::memcmp(&plan, &in, sizeof plan), 0) << "a refusal changed the record: " << describe(in);
      // From or to rest, only a move too short to reach the running speed
      // has no plan.
      ASSERT_NE(ends, Ends::kRestToRest) << describe(in);
      if (ends != Ends::kSpeedToSpeed) {
        ASSERT_LT(in.dist, leastFromRest(in) * (1 + 1e-9)) << describe(in);
      }
      continue;
    }
    ++planned[i % 4];
    const std::string breach = sampledBreach(in, plan);
    ASSERT_EQ(breach, "") << describe(in);
  }
  for (int c = 0; c < 4; ++c) EXPECT_GT(planned[c], 0) << "class " << c;
}

// Moves between running speeds that only a plan running backwards, or one of
// a duration that is no whole number of periods, could make: no forward plan
// of whole periods keeps the limits (checked apart by a fixed-duration linear
// programme over the jerk: the shortest forward move between the two speeds
// exceeds the first two distances at every duration; for the last two, the
// distances that 22 and 23, and 19 and 20 periods can cover leave them out).
struct NoForwardPlan {
  double dist, vMax, acc, jerk, vStart, vEnd;
};

TEST(TrajPlan7SSampled, MovesWithoutAForwardWholePeriodPlanAreRefused) {
  const NoForwardPlan cases[] = {
      {22.534, 447.52, 3424.0, 28709, 32.689, 240.360},   // shortest forward move 23.097
      {9.433, 365.54, 3453.7, 67831, 180.447, 12.560},    // shortest forward move 9.4787
      {28.478, 435.05, 2068.4, 59002, 260.053, 369.210},  // 22 periods: <= 27.70, 23: >= 28.71
      {53.208, 756.41, 4672.6, 44165, 662.694, 721.120},  // 19 periods: <= 52.69, 20: >= 55.12
  };
  for (const NoForwardPlan& c : cases) {
    const TrajPlanData in = planInputs(c.dist, c.vMax, c.acc, c.acc, c.jerk, c.vStart, c.vEnd);
    TrajPlanData plan = in;
    EXPECT_NE(TrajPlan7S(&plan), 0) << describe(in);
    EXPECT_EQ(std::memcmp(&plan, &in, sizeof plan), 0) << describe(in);
    // A little longer, each has a plan that keeps the limits.
    TrajPlanData longer = planInputs(c.dist * 1.2, c.vMax, c.acc, c.acc, c.jerk, c.vStart, c.vEnd);
    const TrajPlanData longerIn = longer;
    ASSERT_EQ(TrajPlan7S(&longer), 0) << describe(longerIn);
    EXPECT_EQ(sampledBreach(longerIn, longer), "") << describe(longerIn);
  }
}

// Between running speeds, moves that no symmetric speed change fits in whole
// periods: the change made with its acceleration early or late within the
// period (found apart by a fixed-duration linear programme over the jerk).
TEST(TrajPlan7SSampled, MovesThatOnlyALopsidedChangeFitsArePlanned) {
  struct Case {
    double dist, vMax, aMax, aMaxDec, jerk, vStart, vEnd;
    double periods;
  };
  const Case cases[] = {
      // Slowing down late would overshoot; slowing early at the higher limit fits 22 periods.
      {3.019594975420594, 88.751127506328729, 120.68984238146274, 3925.3463841718171, 16253.505906539334,
       47.401988212958543, 22.372262574370811, 22},
  };
  for (const Case& c : cases) {
    const TrajPlanData in = planInputs(c.dist, c.vMax, c.aMax, c.aMaxDec, c.jerk, c.vStart, c.vEnd);
    TrajPlanData plan = in;
    ASSERT_EQ(TrajPlan7S(&plan), 0) << describe(in);
    EXPECT_EQ(std::round(plan.tTotal / plan.period), c.periods) << describe(in);
    EXPECT_EQ(sampledBreach(in, plan), "") << describe(in);
    // Mirrored in time (speeding up), the same.
    TrajPlanData mirrored = planInputs(c.dist, c.vMax, c.aMaxDec, c.aMax, c.jerk, c.vEnd, c.vStart);
    const TrajPlanData mirroredIn = mirrored;
    ASSERT_EQ(TrajPlan7S(&mirrored), 0) << describe(mirroredIn);
    EXPECT_EQ(std::round(mirrored.tTotal / mirrored.period), c.periods) << describe(mirroredIn);
    EXPECT_EQ(sampledBreach(mirroredIn, mirrored), "") << describe(mirroredIn);
  }
}

}  // namespace ZELOR_TEST_UNIT
