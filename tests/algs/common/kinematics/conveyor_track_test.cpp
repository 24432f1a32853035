// Conveyor tracking: the encoder filter, the moving frame and its start-up
// smoothing, and an unconfigured encoder resolution.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/common/kinematics/conveyor_track.h"
#include "algs/src/common/kinematics/conveyor_track_filter.h"
#include "algs/src/common/kinematics/kinematics_constants.h"
#include "tests/algs/support/core_standin.h"

namespace ZELOR_TEST_UNIT {

// Control period in seconds, given to both the filter and the tracker; it turns per-cycle travel
// into speed, e.g. 10 counts per cycle / 0.004 s = 2500 counts/s.
constexpr double kPeriod = 0.004;

TEST(EncoderFilter, VelocityStaysZeroUntilTheWindowHasFilled) {
  struct Case {
    bool reverse;
    double step;  // raw counts per cycle
  };
  // The cases check the sign: reversal negates the raw difference, so {true, -10} travels +10 per
  // cycle like {false, 10}, while {false, -4} travels -4 per cycle.
  const Case table[] = {{false, 10.0}, {true, -10.0}, {false, -4.0}};
  for (const Case& c : table) {
    CEncoderFilter f;
    f.set(c.reverse, 4294967296.0, 1000.0, kPeriod);
    const double travelStep = c.reverse ? -c.step : c.step;
    for (int n = 1; n <= 14; ++n) {
      // Raw counts start from the 1000 given to set(), so by cycle n the travel is n steps from
      // that start.
      f.feed(1000.0 + n * c.step);
      double filtered = 0, velocity = 0;
      f.getFiltered(&filtered, &velocity);
      // The window holds the travel of the last ten cycles (zeros before).
      double mean = 0;
      // Each slot holds the total travel since set(), not the per-cycle step. For step 10 at cycle
      // 3 the window is {10, 20, 30, 0 ...}, giving a mean of 6. From cycle 10 on only the last
      // ten totals count, e.g. k = 3..12 at cycle 12.
      for (int k = std::max(1, n - 9); k <= n; ++k) mean += k * travelStep;
      EXPECT_DOUBLE_EQ(filtered, mean / 10) << "cycle " << n;
      // Velocity stays exactly zero through cycle 9 and equals one step per period from cycle 11
      // on; cycle 10 is not checked either way.
      if (n <= 9) {
        EXPECT_EQ(velocity, 0.0) << "cycle " << n;
      } else if (n >= 11) {
        EXPECT_NEAR(velocity, travelStep / kPeriod, 1e-9) << "cycle " << n;
      }
    }
  }
}

TEST(EncoderFilter, ReversedChannelCountsDownAsPositiveTravel) {
  CEncoderFilter f;
  // Counts fall by 3 per cycle from the start of 5000 on a reversed channel, so travel rises and
  // the speed after a full window is +3 / 0.004 = 750 counts/s.
  f.set(true, 1.0, 5000.0, kPeriod);
  for (int n = 1; n <= 12; ++n) f.feed(5000.0 - 3.0 * n);
  double filtered = 0, velocity = 0;
  f.getFiltered(&filtered, &velocity);
  EXPECT_GT(filtered, 0.0);
  f.feed(5000.0 - 3.0 * 13);
  f.getFiltered(&filtered, &velocity);
  EXPECT_NEAR(velocity, 3.0 / kPeriod, 1e-9);
}

TEST(EncoderFilter, ResetKeepsTheLastRawCount) {
  CEncoderFilter f;
  f.set(false, 1.0, 0.0, kPeriod);
  for (int n = 1; n <= 12; ++n) f.feed(100.0 * n);
  // After twelve feeds the last raw count is 1200. The checks below show that the reset takes that
  // count as its new zero and starts the window empty again, so two feeds give no speed yet.
  f.reset(false);
  f.feed(1200.0);  // no movement since the last count
  f.feed(1201.0);
  double filtered = 0, velocity = 0;
  f.getFiltered(&filtered, &velocity);
  EXPECT_DOUBLE_EQ(filtered, 0.1);  // window {0, 1, 0 ...}
  EXPECT_EQ(velocity, 0.0);
}

TEST(EncoderFilter, PeriodThatIsNotPositiveGivesNoSpeed) {
  CEncoderFilter f;
  // A zero period. Velocity is preset to 1 below, so the check sees getFiltered overwrite it with
  // 0 rather than leave it as it was.
  f.set(false, 1.0, 0.0, 0.0);
  for (int n = 1; n <= 12; ++n) f.feed(10.0 * n);
  double filtered = 0, velocity = 1;
  f.getFiltered(&filtered, &velocity);
  EXPECT_EQ(velocity, 0.0);
}

// One entry per cycle: index 0 is the state right after setTrack (raw = capture count, synced 0),
// and index n is the result of the nth sync.
struct TrackRun {
  std::vector<double> frameX;  // x of the moving frame per cycle
  std::vector<int> synced;
  std::vector<double> raw;
};

// Captures at e = e0 + 20 mm of travel, then runs `cycles` cycles of a
// conveyor moving at v counts/s along the base x axis.
TrackRun runTrack(track& t, double k, double v, int cycles) {
  // A is the pose at capture and B, C are zero, so the frame starts at x = 500 and, once synced,
  // sits at 500 + (raw − e0) / k along base x.
  const double A[6] = {500, 100, 50, 0, 0, 0};
  const double B[6] = {0, 0, 0, 0, 0, 0};
  const double C[6] = {0, 0, 0, 0, 0, 0};
  // The capture count lies 20 mm past e0 (e = 1200 for k = 10), so even a resting conveyor leaves
  // the frame 20 mm to catch up.
  const double e0 = 1000.0, e = e0 + 20.0 * k;
  TrackRun run;
  EXPECT_EQ(t.setTrack(A, B, C, k, e0, e, v, kPeriod, 0, 0), 0);
  double U[4][4];
  t.getUserCoord(U);
  run.frameX.push_back(U[0][3]);
  run.raw.push_back(e);
  run.synced.push_back(0);
  for (int n = 1; n <= cycles; ++n) {
    // The conveyor advances v·kPeriod counts per cycle, e.g. 2000 counts/s gives 8 counts = 0.8 mm
    // per cycle at k = 10.
    const double raw = e + v * kPeriod * n;
    run.synced.push_back(t.sync(raw, 0.0, U));
    run.frameX.push_back(U[0][3]);
    run.raw.push_back(raw);
  }
  return run;
}

TEST(ConveyorTrack, FramePicksUpTheConveyorSpeedWithoutAJump) {
  struct Case {
    const char* what;
    double k;  // counts per mm
    double v;  // counts per second
  };
  const Case table[] = {
      {"fast conveyor", 10.0, 2000.0},
      {"slow conveyor", 10.0, 5.0},
      {"conveyor at rest", 10.0, 0.0},
      {"negative resolution", -8.0, -1600.0},
  };
  for (const Case& c : table) {
    track t;
    const TrackRun run = runTrack(t, c.k, c.v, 400);
    // The negative-resolution case gives -1600 / -8 = +200 mm/s, the same as the fast conveyor.
    const double conveyorSpeed = c.v / c.k;  // mm/s
    // Speed bound of the catch-up: at most the larger of twice the conveyor
    // speed and the slow conveyor's cruise of 20 mm/s, plus the conveyor.
    const double speedBound = 2 * std::fabs(conveyorSpeed) + 21.0;
    const double firstSpeed = (run.frameX[1] - run.frameX[0]) / kPeriod;
    EXPECT_LT(std::fabs(firstSpeed), 0.05 * speedBound) << c.what << ": frame jumps at the first cycle";
    int firstSynced = -1;
    double previousSpeed = firstSpeed;
    for (std::size_t n = 1; n < run.frameX.size(); ++n) {
      const double speed = (run.frameX[n] - run.frameX[n - 1]) / kPeriod;
      EXPECT_LE(std::fabs(speed), speedBound) << c.what << " cycle " << n;
      // Limits the change of frame speed between two cycles to a tenth of speedBound, i.e. 42.1
      // mm/s per 4 ms cycle on the fast conveyor.
      EXPECT_LT(std::fabs(speed - previousSpeed), 0.1 * speedBound) << c.what << ": speed jumps at cycle " << n;
      previousSpeed = speed;
      // Once sync returns 1 it must keep returning 1, and the frame must sit on the conveyor's
      // travel since e0 to 1e-9, so the catch-up ends without a leftover offset.
      if (run.synced[n] == 1 && firstSynced < 0) firstSynced = static_cast<int>(n);
      if (firstSynced >= 0) {
        EXPECT_EQ(run.synced[n], 1) << c.what << " cycle " << n;
        EXPECT_NEAR(run.frameX[n], 500.0 + (run.raw[n] - 1000.0) / c.k, 1e-9) << c.what << " cycle " << n;
      }
    }
    // An ASSERT, so a case that never synced (firstSynced still -1) stops the test here.
    ASSERT_GT(firstSynced, 10) << c.what << ": smoothing over too early or never";
    EXPECT_LT(firstSynced, 300) << c.what;
  }
}

TEST(ConveyorTrack, ObjectFrameFollowsATurnedConveyorWithOffsets) {
  track t;
  const double A[6] = {500, 100, 50, 0, 0, 0};
  const double B[6] = {10, 0, 0, 0, 0, 0};
  // C turns the conveyor by 90°, so the travel shows up along base y.
  const double C[6] = {-999, -999, -999, 90 * kDegToRad, 0, 0};  // its translation is taken from A
  const double k = 4.0, e0 = 0.0;
  // Capture at e0 itself with offsets 5 and 2. The expected values below are x = 500 + 10 from B −
  // 5·sin 90° = 505 and z = 50 + 2 = 52.
  ASSERT_EQ(t.setTrack(A, B, C, k, e0, e0, 400.0, kPeriod, 5.0, 2.0), 0);
  double U[4][4];
  double raw = e0;
  int synced = 0;
  // Each cycle adds 400·0.004 = 1.6 counts = 0.4 mm at k = 4; the loop stops at the first sync
  // that returns 1.
  for (int n = 0; n < 500 && synced != 1; ++n) {
    raw += 400.0 * kPeriod;
    synced = t.sync(raw, 0.0, U);
  }
  ASSERT_EQ(synced, 1);
  const double travel = (raw - e0) / k;
  EXPECT_NEAR(U[0][3], 505.0, 1e-5);
  EXPECT_NEAR(U[1][3], 100.0 + travel, 1e-5);
  EXPECT_NEAR(U[2][3], 52.0, 1e-9);
}

TEST(ConveyorTrack, SetUpWhileTrackingAndSyncWhileIdleAreRefused) {
  track t;
  const double P[6] = {};
  double U[4][4];
  // getState is 0 while idle and 1 while tracking.
  EXPECT_EQ(t.getState(), 0);
  EXPECT_EQ(t.sync(0.0, 0.0, U), track::kNotTracking);
  ASSERT_EQ(t.setTrack(P, P, P, 10, 0, 0, 0, kPeriod, 0, 0), 0);
  EXPECT_EQ(t.getState(), 1);
  EXPECT_EQ(t.setTrack(P, P, P, 10, 0, 0, 0, kPeriod, 0, 0), track::kAlreadyTracking);
  // desync returns 0 and puts the tracker back to idle, after which setTrack is accepted again.
  EXPECT_EQ(t.desync(), 0);
  EXPECT_EQ(t.getState(), 0);
  // The same call in the same idle state as above, so this pins kNotTracking to 1002; the last
  // line does the same for kAlreadyTracking and 1001.
  EXPECT_EQ(t.sync(0.0, 0.0, U), 1002);
  EXPECT_EQ(t.setTrack(P, P, P, 10, 0, 0, 0, kPeriod, 0, 0), 0);
  EXPECT_EQ(t.setTrack(P, P, P, 10, 0, 0, 0, kPeriod, 0, 0), 1001);
}

// With resolution 0, each sync still returns 1 and keeps x at the captured value as counts rise,
// so no travel is applied. Setup plus twenty syncs produce a single log line.
TEST(ConveyorTrack, UnconfiguredResolutionKeepsTheCaptureFrameFinite) {
  zelor::test::CoreStandIn core;
  track t;
  const double A[6] = {500, 100, 50, 0.3, 0, 0};
  const double B[6] = {10, 20, 0, 0.1, 0, 0};
  const double C[6] = {0, 0, 0, 0.5, 0, 0};
  ASSERT_EQ(t.setTrack(A, B, C, 0.0, 1000, 5000, 3000, kPeriod, 1, 2), 0);
  double U[4][4];
  t.getUserCoord(U);
  // Captured object frame: A x B with the offsets taken along the conveyor.
  const double wantX = 500 + 10 * std::cos(0.3) - 20 * std::sin(0.3) - std::sin(0.5);
  const double wantY = 100 + 10 * std::sin(0.3) + 20 * std::cos(0.3) + std::cos(0.5);
  EXPECT_NEAR(U[0][3], wantX, 1e-9);
  EXPECT_NEAR(U[1][3], wantY, 1e-9);
  // z = 50 + the second offset 2.
  EXPECT_NEAR(U[2][3], 52, 1e-9);
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(t.sync(5000 + 12.0 * n, 0.0, U), 1);
    for (auto& row : U)
      for (double x : row) ASSERT_TRUE(std::isfinite(x));
    EXPECT_NEAR(U[0][3], wantX, 1e-9);
  }
  ASSERT_EQ(core.logs.size(), 1u);
  EXPECT_NE(core.logs[0].find("encoder resolution"), std::string::npos);
}

TEST(ConveyorTrack, KernelTrackerStartsIdle) { EXPECT_EQ(track1.getState(), 0); }

}  // namespace ZELOR_TEST_UNIT
