// The running Cartesian move's set point per cycle: where it lies on the
// planned geometry, the progress values kept for the path stop, the end rule
// with and without the shaper's delay and under true motion, and the shaped
// progress with its log lines.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/PTP/planners/cart/path_transforms.h"
#include "tests/algs/PTP/planners/shared/planned_entries.h"

namespace ZELOR_TEST_UNIT {

// One cycle is 0.004 s, and cycle n runs at t = n · kT.
constexpr double kT = 0.004;
constexpr double kTol = 1e-9;

// The line moves by (60, 75, −25) in xyz and −35 in r.
const WCSPosition kLineFrom{250.0, -40.0, -20.0, 10.0};
const WCSPosition kLineTo{310.0, 35.0, -45.0, -25.0};
// An arc in a tilted plane that takes the long way round through its middle point.
const WCSPosition kArc0{300.0, 0.0, -50.0, 0.0};
const WCSPosition kArc1{200.0, 10.0, -40.0, 20.0};
const WCSPosition kArc2{260.0, 45.0, -45.0, 40.0};

// A factory per case gives every test pass a freshly planned entry, since MOVLCMain changes the
// entry it runs.
struct Case {
  const char* name;
  std::function<PreDealData()> make;
};

// The cases are lines of types 2, 5 and 7, a pure r move (same xyz, r from 10 to 80), an arc (type
// 10), a full circle (type 11), and a line whose profile runs over 0..1 while its length and r
// change hold the whole path.
std::vector<Case> cases() {
  return {
      {"line type 2", [] { return planned::line(kLineFrom, kLineTo, 2); }},
      {"line type 5", [] { return planned::line(kLineFrom, kLineTo, 5); }},
      {"line type 7", [] { return planned::line(kLineFrom, kLineTo, 7); }},
      {"pure rotation",
       [] {
         return planned::line(kLineFrom, {250.0, -40.0, -20.0, 80.0}, 2);
       }},
      {"arc", [] { return planned::curve(kArc0, kArc1, kArc2, 10); }},
      {"full circle", [] { return planned::curve(kArc0, kArc1, kArc2, 11); }},
      {"line re-planned in fractions",
       [] {
         PreDealData e = planned::line(kLineFrom, kLineTo, 2);
         // As the blend set-up leaves it: the shares hold the whole path, the profile runs 0..1.
         const double L = std::sqrt(60.0 * 60.0 + 75.0 * 75.0 + 25.0 * 25.0);
         e.lineLength = L;
         e.lineDeltaR = kLineTo.r - kLineFrom.r;
         // The profile is re-planned over distance 1.0, so s is a fraction, and lineLength and
         // lineDeltaR scale it back to the path.
         planned::planProfile(e.trajPlan, 1.0, 0.8, 4.0, 40.0);
         return e;
       }},
  };
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Types 10 and 11 use the arc formulas. Every other type uses the line formulas.
bool isCurve(const PreDealData& e) { return e.motionType == 10 || e.motionType == 11; }

// Where the move stands at fraction f of its path, from the entry's end
// points and plan only (not from its shares).
void expectOnPath(const PreDealData& e, double f, const WCSPosition& p, const std::string& what) {
  // A line point is lineStart + f · (target − lineStart). For example, f = 0.5 gives x = 280.
  if (!isCurve(e)) {
    const WCSPosition& a = e.lineStart;
    const WCSPosition& b = e.targetPose;
    EXPECT_NEAR(p.x, a.x + f * (b.x - a.x), kTol) << what;
    EXPECT_NEAR(p.y, a.y + f * (b.y - a.y), kTol) << what;
    EXPECT_NEAR(p.z, a.z + f * (b.z - a.z), kTol) << what;
    EXPECT_NEAR(p.r, a.r + f * (b.r - a.r), kTol) << what << ": r changes linearly";
    return;
  }
  // The rotation's columns are the plane axes u and v and the normal n. The point must lie at
  // arcRadius, have no normal part, and make angle f · arcAngle from u.
  const double rel[3] = {p.x - e.arcCentre.x, p.y - e.arcCentre.y, p.z - e.arcCentre.z};
  double u[3], v[3], n[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = e.arcRotation.m[i][0];
    v[i] = e.arcRotation.m[i][1];
    n[i] = e.arcRotation.m[i][2];
  }
  EXPECT_NEAR(std::sqrt(dot(rel, rel)), e.arcRadius, kTol) << what << ": at R from the centre";
  EXPECT_NEAR(dot(rel, n), 0.0, kTol) << what << ": in the plane";
  const double swept = f * e.arcAngle;
  EXPECT_NEAR(dot(rel, u), e.arcRadius * std::cos(swept), 1e-8) << what << ": angle along the arc";
  EXPECT_NEAR(dot(rel, v), e.arcRadius * std::sin(swept), 1e-8) << what << ": angle along the arc";
  EXPECT_NEAR(p.r, e.arcOrigin.r + f * (e.targetPose.r - e.arcOrigin.r), kTol) << what << ": r changes linearly";
}

// The path stop's pose formulas from the entry's stop values.
WCSPosition pathStopPose(const PreDealData& e, double s) {
  WCSPosition p{};
  if (!isCurve(e)) {
    for (int i = 0; i < 3; ++i) (&p.x)[i] = (&e.lineStart.x)[i] + s * e.lineLength * e.lineDir[i];
    p.r = e.lineStart.r + s * e.lineDeltaR;
    return p;
  }
  const double phi = s * e.arcShare / e.arcRadius;
  for (int i = 0; i < 3; ++i) {
    (&p.x)[i] = (&e.arcCentre.x)[i] + e.arcRadius * std::cos(phi) * e.arcRotation.m[i][0] +
                e.arcRadius * std::sin(phi) * e.arcRotation.m[i][1];
  }
  p.r = e.arcOrigin.r + s * e.arcDeltaR;
  return p;
}

class MovlcMain : public PlannerKernel {};

// Each case runs cycle by cycle. The pose, progress, previous progress, speed and arc bookkeeping
// must all match the profile read directly with JointCalc.
TEST_F(MovlcMain, EveryCyclePoseLiesOnThePathAtItsProfilePosition) {
  for (const Case& c : cases()) {
    PreDealData e = c.make();
    TrajPlanData ref = e.trajPlan;
    ASSERT_GT(ref.tTotal, 0.0) << c.name;
    // The extra two cycles run past the end. For example, tTotal = 1.0 s gives 250 + 2 = 252
    // cycles, so the finished state is always reached.
    const int last = static_cast<int>(ref.tTotal / kT) + 2;
    for (int n = 1; n <= last; ++n) {
      gPeriodCount = static_cast<std::uint32_t>(n);
      const double t = n * kT;
      WCSPosition pose{-1, -1, -1, -1};
      MOVLCMain(t, &e, nullptr, &pose);
      const std::string what = std::string(c.name) + " cycle " + std::to_string(n);
      // Before tTotal s comes from the profile. From tTotal on it is held at the full distance.
      const double s = t < ref.tTotal ? JointCalc(&ref, t) : ref.dist;
      const double sPrev = JointCalc(&ref, t - kT);
      EXPECT_EQ(e.pathParam, s) << what;
      EXPECT_EQ(e.trajPlan.sPrev, sPrev) << what;
      // The speed is the finite difference of this cycle's and the previous cycle's progress.
      EXPECT_DOUBLE_EQ(e.trajPlan.vCurrent, (s - sPrev) / kT) << what;
      EXPECT_EQ(e.pathSpeed, e.trajPlan.vCurrent) << what;
      if (e.trajPlan.noMotion) {
        EXPECT_EQ(s, ref.dist) << what;
        // A finished move's pose must equal the target byte for byte, not just within tolerance.
        EXPECT_EQ(std::memcmp(&pose, &e.targetPose, sizeof pose), 0)
            << what << ": a finished move stands at its target";
        continue;
      }
      expectOnPath(e, s / ref.dist, pose, what);
      const WCSPosition stop = pathStopPose(e, s);
      EXPECT_NEAR(stop.x, pose.x, kTol) << what << ": the path stop's form gives the same pose";
      EXPECT_NEAR(stop.y, pose.y, kTol) << what;
      EXPECT_NEAR(stop.z, pose.z, kTol) << what;
      EXPECT_NEAR(stop.r, pose.r, kTol) << what;
      if (isCurve(e)) {
        EXPECT_EQ(e.arcTravelled, s) << what;
        // The remaining arc length and r fall linearly with s / dist. They are half of the totals
        // at the profile's midpoint.
        EXPECT_NEAR(e.arcRemaining, e.arcRadius * e.arcAngle * (1.0 - s / ref.dist), 1e-9) << what;
        EXPECT_NEAR(e.arcRemainingR, (e.targetPose.r - e.arcOrigin.r) * (1.0 - s / ref.dist), 1e-9) << what;
      }
    }
    EXPECT_TRUE(e.trajPlan.noMotion) << c.name << " has finished";
  }
  // With shaping off, no S2 log line may appear in the whole run.
  EXPECT_TRUE(linesStartingWith("S2:").empty()) << "no S2 line with shaping off";
}

struct EndCase {
  const char* name;
  bool shaping;
  bool trueMotion;
};

// The move ends at T + N · kT with an N-cycle shaper delay, or at T − kT/2 under true motion
// without shaping. For N = 50 the end is T + 0.2 s.
TEST_F(MovlcMain, MoveEndsAtItsTotalTimePlusTheShaperDelayOrHalfAPeriodEarlyUnderPlainTrueMotion) {
  const EndCase endCases[] = {
      {"no delay", false, false},
      {"50-cycle shaper delay", true, false},
      {"true motion", false, true},
      // No corner blend after it: the shaper's delay still holds, or the
      // set point would jump from the shaped path to the target.
      {"true motion with a 50-cycle shaper delay", true, true},
  };
  for (const EndCase& c : endCases) {
    resetRunState();
    gInputShaping = c.shaping ? 1 : 0;
    gUsingTrueMotion = c.trueMotion ? 1 : 0;
    if (c.shaping) {
      vInitShape(0, {0.0, 5.0, 0.004});
      // These shaper parameters must give a 50-cycle delay, or the case would not test what its
      // name says.
      ASSERT_EQ(strLocalVar[0].delay2, 50);
    }
    // N is read from slot 0 rather than assumed, so the end time follows whatever delay the shaper
    // holds.
    const int N = strLocalVar[0].delay2;
    PreDealData e = planned::line(kLineFrom, kLineTo, 2);
    const double T = e.trajPlan.tTotal;
    const double dist = e.trajPlan.dist;

    int firstDone = 0;
    for (int n = 1; n < 2000 && firstDone == 0; ++n) {
      gPeriodCount = static_cast<std::uint32_t>(n);
      const double t = n * kT;
      WCSPosition pose{};
      MOVLCMain(t, &e, nullptr, &pose);
      if (e.trajPlan.noMotion) {
        firstDone = n;
        EXPECT_EQ(e.pathParam, dist) << c.name;
        EXPECT_EQ(pose.x, kLineTo.x) << c.name << ": a finished move stands at its target";
        EXPECT_EQ(pose.r, kLineTo.r) << c.name;
      }
    }
    const double end = c.trueMotion && !c.shaping ? T - 0.5 * kT : T + N * kT;
    // firstDone must be the first cycle whose time reaches `end`, neither earlier nor one cycle
    // late.
    EXPECT_GE(firstDone * kT, end) << c.name;
    EXPECT_LT((firstDone - 1) * kT, end) << c.name << ": finished in the first cycle that reaches it";

    // Exactly at the total time the whole distance is reached; the move is
    // over then only without a delay.
    if (!c.trueMotion || c.shaping) {
      // A fresh entry evaluated exactly at T has reached the full distance. It counts as finished
      // only if there is no delay. Plain true motion is skipped because it ends before T.
      PreDealData atT = planned::line(kLineFrom, kLineTo, 2);
      gPeriodCount = 7;
      WCSPosition pose{};
      MOVLCMain(T, &atT, nullptr, &pose);
      EXPECT_EQ(atT.pathParam, dist) << c.name;
      EXPECT_EQ(atT.trajPlan.noMotion != 0, N == 0) << c.name;
    }
  }
}

// Slots 0 and 2 get identical parameters. The test shapes s itself through slot 2 to get the
// expected sf. Each cycle must log exactly one S2 line, or three for a circle. The stop value
// keeps the unshaped s while the pose and arc remainders follow sf.
TEST_F(MovlcMain, ShapedProgressGivesThePoseAndTheArcRemainderWithOneS2LinePerCycle) {
  for (const Case& c : cases()) {
    resetRunState();
    gInputShaping = 1;
    const ShapCmdTypedef shaper{0.1, 8.0, 0.004};
    vInitShape(0, shaper);
    vInitShape(2, shaper);  // the reference
    PreDealData e = c.make();
    TrajPlanData ref = e.trajPlan;
    int cycles = 0;
    for (int n = 1; n < 2000; ++n, ++cycles) {
      lines().clear();
      gPeriodCount = static_cast<std::uint32_t>(n);
      const double t = n * kT;
      const double s = t < ref.tTotal ? JointCalc(&ref, t) : ref.dist;
      // The reference shaper's history is seeded with the first s, so its output starts where the
      // path starts.
      if (n == 1) vInitHistoryData(2, s);
      double sf = 0.0;
      vCalcInputShaping(2, s, &sf);
      WCSPosition pose{};
      MOVLCMain(t, &e, nullptr, &pose);
      if (e.trajPlan.noMotion) break;
      const std::string what = std::string(c.name) + " cycle " + std::to_string(n);
      EXPECT_EQ(strLocalVar[0].endFlag, 1) << what << ": shaping marked started";
      EXPECT_EQ(e.pathParam, s) << what << ": the stop reads the shaper's input";
      expectOnPath(e, sf / ref.dist, pose, what + " (shaped)");

      const WCSPosition unshaped = pathStopPose(e, s);
      char s2[64];
      // S2 carries the unshaped point rounded to three decimals, built from pathStopPose at s.
      std::snprintf(s2, sizeof s2, "S2:%1.3f,%1.3f,%1.3f\r\n", unshaped.x, unshaped.y, unshaped.z);
      ASSERT_EQ(lines().size(), e.motionType == 11 ? 3u : 1u) << what;
      EXPECT_EQ(lines()[0], s2) << what << ": S2 carries the unshaped point";
      if (e.motionType == 11) {
        char centre[128];
        char rest[128];
        std::snprintf(centre, sizeof centre, "circle arcCenter:%1.3f,%1.3f,%1.3f\r\n", e.arcCentre.x, e.arcCentre.y,
                      e.arcCentre.z);
        // Radius and what was left at the unshaped s.
        std::snprintf(rest, sizeof rest, "circle arcRadius:%1.3f,arclen:%1.3f,rotAngLeft:%1.3f\r\n", e.arcRadius,
                      e.arcRadius * e.arcAngle - s * e.arcShare, e.arcRDir * e.arcRTravel - s * e.arcDeltaR);
        EXPECT_EQ(lines()[1], centre) << what;
        EXPECT_EQ(lines()[2], rest) << what;
      }
      if (isCurve(e)) {
        // The arc bookkeeping follows the shaped sf, unlike the circle log line above, which uses
        // the unshaped s.
        EXPECT_EQ(e.arcTravelled, sf) << what;
        EXPECT_NEAR(e.arcRemaining, e.arcRadius * e.arcAngle - sf * e.arcShare, 1e-12) << what;
        EXPECT_NEAR(e.arcRemainingR, e.arcRDir * e.arcRTravel - sf * e.arcDeltaR, 1e-12) << what;
      }
    }
    // A shaped move must take at least the profile time, since the delay only adds cycles.
    EXPECT_GE(cycles * kT, ref.tTotal) << c.name << " ran through its profile and the shaper's delay";
  }
}

// Types 0, 1, 4, 9 and 12 are neither line nor curve types. The pose must stay at its sentinel
// values while pathParam still advances with the profile at cycle 10.
TEST_F(MovlcMain, OtherMotionTypesLeaveThePoseButKeepTheProgress) {
  for (std::uint32_t type : {0u, 1u, 4u, 9u, 12u}) {
    PreDealData e = planned::line(kLineFrom, kLineTo, 2);
    e.motionType = type;
    gPeriodCount = 10;
    WCSPosition pose{1.0, 2.0, 3.0, 4.0};
    MOVLCMain(10 * kT, &e, nullptr, &pose);
    EXPECT_EQ(pose.x, 1.0) << "type " << type;
    EXPECT_EQ(pose.y, 2.0) << "type " << type;
    EXPECT_EQ(pose.z, 3.0) << "type " << type;
    EXPECT_EQ(pose.r, 4.0) << "type " << type;
    EXPECT_GT(e.pathParam, 0.0) << "type " << type;
  }
}

}  // namespace ZELOR_TEST_UNIT
