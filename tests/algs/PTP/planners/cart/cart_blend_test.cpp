/*
 * Queues two Cartesian moves with corner blending through the cart fixture and plays them cycle by
 * cycle, each set point fed back as the actual joints. The first test sweeps turns, reversals, r
 * changes and a line into an arc at transitions 50 and 100. It checks that a blend ran, both
 * entries started and no alarm was raised. It also checks that, for two lines, the peak
 * acceleration of the forward-solved pose stays under kAL and kAR. The second test shows that a
 * following type-7 line starts from rest at the first move's target without a blend count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/algs/PTP/planners/cart/cart_fixture.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using CartBlends = CartMoves;

// first is added to the start pose. second and mid are added to the look-ahead pose after the
// first move is queued. When arc is set, the second move is queued as an arc through mid and the
// acceleration bounds are not checked.
struct Pair {
  const char* name;
  WCSPosition first;   // offsets from the start pose
  WCSPosition second;  // offsets from the first move's end
  bool arc;            // the second move is an arc through `mid` (printed only)
  WCSPosition mid;
};

// Largest commanded acceleration over the run, translation and r, from the
// forward solution of the set points.
struct Peaks {
  double translation = 0.0;
  double rotation = 0.0;
};

// The second central difference (c − 2b + a) / T² of consecutive poses estimates acceleration. For
// example, x steps of 0, 0 and 0.016 mm give 0.016 / 0.000016 = 1000 mm/s². Translation takes the
// xyz norm and r its absolute value. Fewer than three samples give zeros.
Peaks PeakAccelerations(const std::vector<Sample>& samples) {
  Peaks peaks;
  const double T2 = 0.004 * 0.004;
  for (std::size_t n = 1; n + 1 < samples.size(); ++n) {
    const WCSPosition a = PoseOf(samples[n - 1].joints), b = PoseOf(samples[n].joints),
                      c = PoseOf(samples[n + 1].joints);
    const double ax = c.x - 2 * b.x + a.x, ay = c.y - 2 * b.y + a.y, az = c.z - 2 * b.z + a.z;
    peaks.translation = std::max(peaks.translation, std::sqrt(ax * ax + ay * ay + az * az) / T2);
    peaks.rotation = std::max(peaks.rotation, std::fabs(c.r - 2 * b.r + a.r) / T2);
  }
  return peaks;
}

TEST_F(CartBlends, TwoBlendedLinesStayWithinTheCartesianAccelerationLimits) {
  const Pair pairs[] = {
      {"straight on", {60, 0, 0, 0}, {60, 0, 0, 0}, false, {}},
      {"90 degree turn", {60, 0, 0, 0}, {0, -60, 0, 0}, false, {}},
      {"reversal", {60, 0, 0, 0}, {-60, 0, 0, 0}, false, {}},
      {"with an r change", {50, -20, 10, 30}, {-20, -50, 0, -40}, false, {}},
      {"into an arc", {60, 0, 0, 0}, {30, -30, 0, 0}, true, {30, 0, 0, 0}},
  };
  for (int transition : {50, 100}) {
    for (const Pair& p : pairs) {
      SCOPED_TRACE(std::string(p.name) + ", transition " + std::to_string(transition));
      // SetUp is rerun, so each pair starts from fresh fixture state inside the one test.
      SetUp();
      const JointTheta start{-30.0, 100.0, -20.0, 0.0};
      StartAt(start);
      gSysParams.transition = static_cast<std::uint8_t>(transition);
      const WCSPosition a = PoseOf(start);
      const WCSPosition b{a.x + p.first.x, a.y + p.first.y, a.z + p.first.z, a.r + p.first.r};
      ASSERT_TRUE(QueueLine(2, static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.z),
                            static_cast<float>(b.r)));
      // The second move is built from the look-ahead pose, not from b, since the queued target
      // went through float casts.
      const WCSPosition e = gPreDealPos.pose;
      const WCSPosition c{e.x + p.second.x, e.y + p.second.y, e.z + p.second.z, e.r + p.second.r};
      if (p.arc) {
        ASSERT_TRUE(QueueArc({e.x + p.mid.x, e.y + p.mid.y, e.z + p.mid.z, e.r + p.mid.r}, c));
      } else {
        ASSERT_TRUE(QueueLine(2, static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z),
                              static_cast<float>(c.r)));
      }
      bool blended = false;
      std::vector<Sample> samples;
      EntryRunner runner(&PlayCartesian);
      runner.Run(5000, [&] {
        // The flag latches: one cycle with a nonzero gPeriodCount1 marks the run as blended.
        blended = blended || gPeriodCount1 > 0;
        const JointTheta q = JointsOf(gRobotAxisMove.nextPos);
        SetActual(q);
        samples.push_back({q, runner.started()});
      });
      EXPECT_TRUE(blended);
      EXPECT_EQ(runner.started(), 2);
      EXPECT_EQ(AlarmCount(), 0);
      const Peaks peaks = PeakAccelerations(samples);
      std::printf("[ blend    ] %-18s transition %3d: translation %.4f, r %.4f of the limits\n", p.name, transition,
                  peaks.translation / kAL, peaks.rotation / kAR);
      if (p.arc) continue;  // the centripetal part v^2/R has no bound
      // A relative margin of 1e-9 plus an absolute 1e-6 absorbs the finite-difference noise at the
      // limit.
      EXPECT_LE(peaks.translation, kAL * (1 + 1e-9) + 1e-6);
      EXPECT_LE(peaks.rotation, kAR * (1 + 1e-9) + 1e-6);
    }
  }
}

TEST_F(CartBlends, ANextLineOfTypeSevenStartsFromItsOwnStart) {
  const JointTheta start{-30.0, 100.0, -20.0, 0.0};
  StartAt(start);
  gSysParams.transition = 100;
  const WCSPosition a = PoseOf(start);
  ASSERT_TRUE(QueueLine(2, static_cast<float>(a.x + 60), static_cast<float>(a.y), static_cast<float>(a.z),
                        static_cast<float>(a.r)));
  const WCSPosition firstEnd = gPreDealPos.pose;
  // A type-7 line follows a line at transition 100. The test requires that no blend is counted
  // while entry 1 runs.
  ASSERT_TRUE(QueueLine(7, 0.0f, -40.0f, 0.0f, 0.0f));
  EntryRunner runner(&PlayCartesian);
  std::vector<Sample> samples;
  runner.Run(5000, [&] {
    if (runner.started() == 1) {
      EXPECT_EQ(gPeriodCount1, 0u) << "no blend counted into a type-7 line";
    }
    const JointTheta q = JointsOf(gRobotAxisMove.nextPos);
    SetActual(q);
    samples.push_back({q, runner.started()});
  });
  EXPECT_EQ(runner.started(), 2);
  // The first move ends at its target before the second leaves it.
  std::size_t k = 0;
  while (k < samples.size() && samples[k].entry == 1) ++k;
  ASSERT_GT(k, 0u);
  ASSERT_LT(k, samples.size());
  const WCSPosition end = PoseOf(samples[k - 1].joints);
  EXPECT_NEAR(end.x, firstEnd.x, 1e-6);
  EXPECT_NEAR(end.y, firstEnd.y, 1e-6);
  const WCSPosition next = PoseOf(samples[k].joints);
  // The first step of the second move must be under kAL · T² = 2000 · 0.000016 = 0.032 mm. This
  // shows it leaves the target from rest instead of jumping.
  EXPECT_LT(std::hypot(next.x - end.x, next.y - end.y), kAL * 0.004 * 0.004);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
