// A circle blending into the move after it.

#include <cmath>

#include "algs/src/PTP/profiles/traj_plan.h"
#include "tests/algs/PTP/planners/circle/circle_fixture.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// A following entry of the given motion type whose share is nothing: a short
// planned profile over empty geometry.
PreDealData EmptyNext(std::uint32_t motionType) {
  // Only the profile is filled in: dist 10, vMax 100, aMax 1000 and jerk 10000 give TrajPlan a
  // short but real profile. Every geometry field stays as value-initialised, so the share this
  // entry adds to a blend is zero.
  PreDealData next{};
  next.motionType = motionType;
  next.trajPlan.dist = 10.0;
  next.trajPlan.vMax = 100.0;
  next.trajPlan.aMax = 1000.0;
  next.trajPlan.aMaxDec = 1000.0;
  next.trajPlan.jerk = 10000.0;
  next.trajPlan.period = gPeriodTime;
  TrajPlan(&next.trajPlan);
  return next;
}

// One table row: the following entry's motion type, and whether the circle should count blend
// cycles in gPeriodCount1 before handing over to it.
struct NextKind {
  std::uint32_t motionType;
  bool blends;
};
void PrintTo(const NextKind& row, std::ostream* os) { *os << "type " << row.motionType; }

class CircleBlendPartners : public CircleMoves, public ::testing::WithParamInterface<NextKind> {};

TEST_P(CircleBlendPartners, OnlyMovesThatAddAShareCountTheBlend) {
  // A transition of 50 gives the circle a nonzero blend time, half of tAcc, as the profile test
  // below checks with blendTime = tAcc * transition / 100.
  setTransition(50);
  PlanAboutTheCentre(1);
  PreDealData next = EmptyNext(GetParam().motionType);
  std::uint32_t counted = 0;
  // RunAlone zeroes gPeriodCount1 before the first cycle and passes &next on every cycle. The
  // lambda keeps the largest value seen, because the counter can fall back once the blend is over.
  const SetPoints points = RunAlone(*PlannedEntry(0), &next, [&](PreDealData* cur, PreDealData* nx) {
    Circle(cur, nx);
    counted = std::max(counted, gPeriodCount1);
  });
  ASSERT_EQ(gCmdFinishFlag, 1);
  if (GetParam().blends) {
    EXPECT_GT(counted, 0u) << "the blend runs";
  } else {
    EXPECT_EQ(counted, 0u) << "gPeriodCount1 stays 0: the next move starts from its own start";
  }
  // Every set point, blend cycles included, must stay on the radius-50 circle about (250, 0). An
  // empty next share adds no offset, whether or not the blend runs.
  for (std::size_t i = 0; i < points.joints.size(); ++i) {
    const WCSPosition p = points.Pose(i);
    ASSERT_NEAR(std::hypot(p.x - 250.0, p.y), 50.0, 1e-6) << "an empty share keeps the circle, cycle " << i;
  }
}

// The name generator turns each row into Type<n>, so a failing case shows its motion type in the
// test list.
INSTANTIATE_TEST_SUITE_P(Table, CircleBlendPartners,
                         ::testing::Values(NextKind{1, true}, NextKind{4, true}, NextKind{6, true}, NextKind{8, true},
                                           NextKind{2, true}, NextKind{10, true}, NextKind{11, true},
                                           NextKind{5, false}, NextKind{7, false}, NextKind{0, false},
                                           NextKind{3, false}, NextKind{9, false}),
                         [](const ::testing::TestParamInfo<NextKind>& info) {
                           return "Type" + std::to_string(info.param.motionType);
                         });

// Largest |step| of each joint over a run.
std::array<double, 4> LargestJointSteps(const SetPoints& points) {
  // Zero-initialised, so a run with fewer than two set points reports zero for every joint.
  std::array<double, 4> largest{};
  for (std::size_t n = 1; n < points.joints.size(); ++n) {
    for (int i = 0; i < 4; ++i) {
      largest[i] = std::max(largest[i], std::fabs(points.joints[n][i] - points.joints[n - 1][i]));
    }
  }
  return largest;
}

TEST_F(CircleMoves, BlendIntoAJointMoveStepsNoFurtherThanEitherMoveAlone) {
  setJointLimits(100, 400, 4000);
  setTransition(50);
  PlanAboutTheCentre(1);
  // Mode 4 with target (30, 60, -20, 15) goes through MOVJPreDeal and becomes the second planned
  // entry, after the circle.
  ASSERT_TRUE(PreDealMotion(QueueMove(4, 30, 60, -20, 15), &MOVJPreDeal));
  const PreDealData circle = *PlannedEntry(0);
  const PreDealData joint = *PlannedEntry(1);

  // Each alone, from rest to rest.
  SetPoints circleAlone = RunAlone(circle, nullptr, &Circle);
  SetPoints jointAlone = RunAlone(joint, nullptr, &MOVJ);
  // LargestJointSteps starts at the second set point. Putting the circle's last set point in front
  // makes the jump from the circle's end into the joint move's first cycle count.
  jointAlone.joints.insert(jointAlone.joints.begin(), circleAlone.joints.back());
  const auto a = LargestJointSteps(circleAlone), b = LargestJointSteps(jointAlone);

  // The solo runs moved nextPos, so the look-ahead and the set point are put back at the circle's
  // start.
  StartAt({300, 0, -50, 0});
  SetPoints blended;
  // Taking the start pose first makes the blended run's first step count too.
  blended.Take();
  EntryRunner runner(&PlayBack);
  runner.Run(100000, [&] { blended.Take(); });
  EXPECT_EQ(runner.started(), 2);
  const auto c = LargestJointSteps(blended);
  for (int i = 0; i < 4; ++i) {
    // The bound allows a relative 1e-9 and an absolute 1e-9 for rounding. Blending may not step
    // any joint further than the larger of the two solo runs did.
    EXPECT_LE(c[i], std::max(a[i], b[i]) * (1 + 1e-9) + 1e-9) << "joint " << i + 1;
  }
  // The subtracted one is the circle end copied into jointAlone. Fewer set points than the two
  // solo runs together means the moves ran at the same time for some cycles.
  EXPECT_LT(blended.joints.size(), circleAlone.joints.size() + jointAlone.joints.size() - 1) << "the moves overlap";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blended.joints.back()[i], joint.targetAngle[i]);
}

// Largest Cartesian step of a run; `from` is the set point before it.
double LargestStep(const SetPoints& points, const WCSPosition& from) {
  // points.LargestStep compares only set points inside the run, so the step from `from` to the
  // first set point is measured here.
  double largest = DistanceXYZ(points.Pose(0), from);
  return std::max(largest, points.LargestStep());
}

// The circle runs counterclockwise and ends at (300, 0) heading in +y. So (300, 80) lies along
// that heading, (300, -80) against it, and (220, 0) sideways toward the centre.
struct LineAfter {
  const char* name;
  float x, y;
};
void PrintTo(const LineAfter& row, std::ostream* os) { *os << row.name; }

class CircleIntoLine : public CircleMoves, public ::testing::WithParamInterface<LineAfter> {};

TEST_P(CircleIntoLine, StepsNoFurtherThanEitherMoveAlone) {
  setTransition(50);
  PlanAboutTheCentre(1);
  ASSERT_TRUE(PreDealMotion(QueueMove(2, GetParam().x, GetParam().y, -50, 0), &MOVLPreDeal));
  const PreDealData circle = *PlannedEntry(0);
  const PreDealData line = *PlannedEntry(1);
  const WCSPosition start{300, 0, -50, 0};

  const SetPoints circleAlone = RunAlone(circle, nullptr, &Circle);
  const SetPoints lineAlone = RunAlone(line, nullptr, &MOVL);
  // Each solo run is measured from where it starts: the circle from the start pose, the line from
  // the circle's last set point.
  const double alone = std::max(LargestStep(circleAlone, start),
                                LargestStep(lineAlone, circleAlone.Pose(circleAlone.joints.size() - 1)));

  StartAt(start);
  // There is no initial Take here. LargestStep(blended, start) covers the first step from the
  // start instead.
  SetPoints blended;
  std::uint32_t counted = 0;
  EntryRunner runner(&PlayBack);
  runner.Run(100000, [&] {
    blended.Take();
    counted = std::max(counted, gPeriodCount1);
  });
  EXPECT_EQ(runner.started(), 2);
  EXPECT_GT(counted, 0u) << "the circle blends into the line";
  EXPECT_LE(LargestStep(blended, start), alone * (1 + 1e-9) + 1e-9);
  EXPECT_LT(blended.joints.size(), circleAlone.joints.size() + lineAlone.joints.size()) << "the moves overlap";
  const WCSPosition end = blended.Pose(blended.joints.size() - 1);
  EXPECT_LT(DistanceXYZ(end, {GetParam().x, GetParam().y, -50, 0}), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, CircleIntoLine,
                         ::testing::Values(LineAfter{"AlongTheLastTangent", 300, 80},
                                           LineAfter{"AgainstTheLastTangent", 300, -80},
                                           LineAfter{"AcrossTheLastTangent", 220, 0}),
                         [](const ::testing::TestParamInfo<LineAfter>& info) { return std::string(info.param.name); });

TEST_F(CircleMoves, ATypeSevenLineIsNotBlendedAndStartsFromItsOwnStart) {
  setTransition(50);
  PlanAboutTheCentre(1);
  // Mode 7 treats (0, 60, 0, 0) as an offset from the line's start, as the expected end built
  // further down shows.
  ASSERT_TRUE(PreDealMotion(QueueMove(7, 0, 60, 0, 0), &MOVLPreDeal));
  const PreDealData line = *PlannedEntry(1);

  SetPoints points;
  std::uint32_t counted = 0;
  std::size_t lineFirst = 0;
  EntryRunner runner(&PlayBack);
  runner.Run(100000, [&] {
    points.Take();
    counted = std::max(counted, gPeriodCount1);
    // The index is recorded once, at the first set point taken after the second entry starts. It
    // can't be 0, since the circle ran first, and the assert below also guards this.
    if (lineFirst == 0 && runner.started() == 2) lineFirst = points.joints.size() - 1;
  });
  EXPECT_EQ(counted, 0u) << "gPeriodCount1 never counts";
  ASSERT_GT(lineFirst, 0u);
  // The circle ended at its planned end, where the line starts; the line's
  // first step is a first step from rest.
  EXPECT_LT(DistanceXYZ(points.Pose(lineFirst - 1), line.lineStart), 1e-4);
  // Starting from rest, one period under at most aMax moves no further than aMax·T². A larger
  // first step would mean the line took over speed from the circle.
  EXPECT_LE(DistanceXYZ(points.Pose(lineFirst), points.Pose(lineFirst - 1)),
            line.trajPlan.aMax * gPeriodTime * gPeriodTime * (1 + 1e-9));
  const WCSPosition lineEnd{line.lineStart.x, line.lineStart.y + 60, line.lineStart.z, line.lineStart.r};
  EXPECT_LT(DistanceXYZ(points.Pose(points.joints.size() - 1), lineEnd), 1e-6);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
