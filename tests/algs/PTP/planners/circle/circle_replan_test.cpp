// Re-plans of a running circle: after a speed change from where the arm
// stands, and after a path stop from what the stop left in the entry.

#include <bit>
#include <cmath>
#include <numbers>

#include "algs/src/PTP/path/circle_geometry.h"
#include "algs/src/common/kernel/alarms.h"
#include "tests/algs/PTP/planners/circle/circle_fixture.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Checks re-plans of a circle about the centre (250, 0) with radius 50. Covered are a speed-change
// re-plan from the arm's present joints, a stop re-plan from the stop left in the entry, the alarm
// 19 refusals when nothing is left to turn, and a paused-then-resumed circle for both acceleration
// types. Each test plans through the fixture, runs the entry cycle by cycle with RunUntil,
// re-plans on gPreDealData, and hands the rest to RunToTheEnd. kTwoPiF, 2π rounded to single
// precision, divides arcAngle to count whole turns.
constexpr double kTwoPiF = 6.2831854820251465;

// Counts raised alarms as the set bits of gAlarmSysState from byte 1 on; bits in byte 0 are not
// counted.
int RaisedAlarms() {
  int n = 0;
  for (int i = 1; i < kAlarmMapBytes; ++i) n += std::popcount(gAlarmSysState[i]);
  return n;
}

// Gives the angle of p about (250, 0) in the XY plane, unwrapped to within π of previous so that
// successive calls give a continuous angle. For example, with previous 3.0 and atan2 giving -3.0,
// -3.0 is below 3.0 - π, so 2π is added and 3.283 is returned.
double AngleAbout(const WCSPosition& p, double previous) {
  double a = std::atan2(p.y, p.x - 250.0);
  while (a < previous - std::numbers::pi) a += 2 * std::numbers::pi;
  while (a > previous + std::numbers::pi) a -= 2 * std::numbers::pi;
  return a;
}

// A plan or re-plan must leave pathJerk and baseJerk exactly equal to the profile's jerk, with no
// tolerance.
void ExpectJerksOfTheProfile(const PreDealData& e) {
  EXPECT_EQ(e.pathJerk, e.trajPlan.jerk);
  EXPECT_EQ(e.baseJerk, e.trajPlan.jerk);
}

// Runs the rest of the circle: every set point on it, turning on from
// `angle`; the last one is the entry's targetAngle. Returns the angle turned.
double RunToTheEnd(EntryRunner& runner, SetPoints& points, double angle) {
  const double start = angle;
  // Each cycle's pose must lie within 1e-6 of radius 50, and its angle may not fall back by more
  // than 1e-6. The angle is then carried forward as the reference for the next unwrap.
  runner.Run(200000, [&] {
    points.Take();
    const WCSPosition p = points.Pose(points.joints.size() - 1);
    EXPECT_NEAR(std::hypot(p.x - 250.0, p.y), 50.0, 1e-6) << "cycle " << points.joints.size();
    const double a = AngleAbout(p, angle);
    // A re-planned path counts its whole turns in single precision too, and
    // may pass the stored end by that turn's excess before the last cycle
    // lands on it: 1.75e-7 rad per turn.
    EXPECT_GE(a, angle - 1e-6) << "cycle " << points.joints.size();
    angle = a;
  });
  // The entry must have finished, and its last set point must equal targetAngle exactly, joint by
  // joint.
  EXPECT_EQ(gCmdFinishFlag, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(points.joints.back()[i], gPreDealData.targetAngle[i]) << "joint " << i + 1;
  return angle - start;
}

// A fresh one-turn plan already sets the path-stop jerks, the same rule the re-plan tests check
// afterwards.
TEST_F(CircleMoves, FreshPlanSetsThePathStopJerks) {
  PlanAboutTheCentre(1);
  ExpectJerksOfTheProfile(*PlannedEntry(0));
}

TEST_F(CircleMoves, SpeedChangeAtThirtyPercentOfTwoTurnsKeepsCircleTurnsAndEnd) {
  PlanAboutTheCentre(2);
  double targetAngle[4];
  std::memcpy(targetAngle, PlannedEntry(0)->targetAngle, sizeof targetAngle);
  SetPoints points;
  EntryRunner runner(&RunCircle);
  RunUntil(runner, 0.3, points);
  const PreDealData& e = gPreDealData;
  // This is the angle still to turn at the stop: arcTravelled, scaled by arcShare and divided by
  // the radius, gives the radians already turned.
  const double remaining = e.arcAngle - e.arcTravelled * e.arcShare / e.arcRadius;
  const double angleSoFar = AngleAbout(points.Pose(points.joints.size() - 1), 0.0);

  // The arm is made to stand at the last set point, so the re-plan starts where the run left off.
  std::memcpy(&gSysParams.joint, gRobotAxisMove.nextPos, sizeof gSysParams.joint);
  setSpeedFactor(60);
  SpeedChangeRePlan();
  ASSERT_EQ(RaisedAlarms(), 0);
  // Two turns with part of the path run leave more than one turn and less than two, so the floor
  // of arcAngle over float 2π is 1.
  EXPECT_EQ(std::floor(e.arcAngle / kTwoPiF), 1.0) << "one whole turn plus the rest";
  EXPECT_NEAR(e.arcAngle, remaining, 1e-5);
  EXPECT_NEAR(e.arcRadius, 50.0, 1e-9);
  EXPECT_NEAR(e.arcCentre.x, 250.0, 1e-9);
  EXPECT_NEAR(e.arcCentre.y, 0.0, 1e-9);
  ExpectJerksOfTheProfile(e);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e.targetAngle[i], targetAngle[i]) << "the same end, joint " << i + 1;

  const double turned = RunToTheEnd(runner, points, angleSoFar);
  EXPECT_NEAR(turned, remaining, 1e-5);
  // (300, 0, -50, 0) is the circle's end pose; the last set point must reach it within 1e-4 in
  // XYZ.
  EXPECT_LT(DistanceXYZ(points.Pose(points.joints.size() - 1), {300, 0, -50, 0}), 1e-4);
}

TEST_F(CircleMoves, StopRePlanStartsAtThePresentPointWithTheNewBlendTime) {
  // Transition 50 should give a blend time of tAcc·50/100 after the stop re-plan.
  setTransition(50);
  PlanAboutTheCentre(2, 60.0f);
  SetPoints points;
  EntryRunner runner(&RunCircle);
  RunUntil(runner, 0.3, points);
  PreDealData& e = gPreDealData;
  const double p = e.pathParam;
  // This is the arc length still to go: the radius times arcAngle, less pathParam scaled by
  // arcShare. The stop re-plan must keep it.
  const double remainingArc = e.arcRadius * e.arcAngle - p * e.arcShare;
  StopAt(e, p);
  const WCSPosition present = ForwardOf(gRobotAxisMove.nextPos);

  CirclePreDealTemp(&e.packedCmd, nullptr, &e);
  ASSERT_EQ(RaisedAlarms(), 0);
  EXPECT_LT(DistanceXYZ(e.arcOrigin, present), 1e-9);
  WCSPosition first;
  // The re-planned circle at parameter 0 must give the present point, in XYZ and in r.
  TP_CalcCirclePtForScara(e.arcOrigin, e.arcRotation, e.arcCentre, e.arcRadius, 0.0, 0.0, &first);
  EXPECT_LT(DistanceXYZ(first, present), 1e-9) << "the turned plan starts at the present point";
  EXPECT_NEAR(first.r, present.r, 1e-9);
  EXPECT_NEAR(e.arcRadius * e.arcAngle, remainingArc, 1e-9);
  // arcRDir·arcRTravel is the signed change of r still to come, because the plan ends at r = 60.
  EXPECT_NEAR(e.arcRDir * e.arcRTravel, 60.0 - present.r, 1e-6) << "the rest of the r change";
  EXPECT_EQ(e.blendTime, e.trajPlan.tAcc * 50 / 100.0);
  EXPECT_GT(e.blendTime, 0.0);
  EXPECT_EQ(e.arcTravelled, 0.0);
  // The re-plan starts from rest and has no pending speed change.
  EXPECT_EQ(e.trajPlan.vCurrent, 0.0);
  EXPECT_EQ(e.trajPlan.variableSpeed, 0);
  ExpectJerksOfTheProfile(e);

  // The cycle counter restarts so the re-planned profile runs from its time zero.
  gPeriodCount = 0;
  const double turned = RunToTheEnd(runner, points, AngleAbout(present, 0.0));
  // With radius 50, the angle turned is the arc length over 50; for example, 150 left turns 3 rad.
  EXPECT_NEAR(turned, remainingArc / 50.0, 1e-5);
  EXPECT_NEAR(points.Pose(points.joints.size() - 1).r, 60.0, 1e-6);
}

TEST_F(CircleMoves, StopRePlanWithNothingLeftRaisesNineteen) {
  PlanAboutTheCentre(1);
  // A copy is used, so clearing what is left does not touch the queued entry.
  PreDealData e = *PlannedEntry(0);
  std::memcpy(&gSysParams.joint, &gPreDealPos.joint, sizeof gSysParams.joint);
  // With nothing left on the arc or in r, the stop re-plan must refuse with alarm 19 alone and
  // finish the command.
  e.arcRemaining = 0.0;
  e.arcRemainingR = 0.0;
  CirclePreDealTemp(&e.packedCmd, nullptr, &e);
  EXPECT_TRUE(AlarmIsSet(19));
  EXPECT_EQ(RaisedAlarms(), 1);
  EXPECT_EQ(gCmdFinishFlag, 1);
}

TEST_F(CircleMoves, NoTurnsTurnsTheToolInPlaceAndCannotBeReplannedAsACircle) {
  // Zero turns with r ending at 90: only the tool turns.
  PlanAboutTheCentre(0, 90.0f);
  SetPoints points;
  EntryRunner runner(&RunCircle);
  RunUntil(runner, 0.5, points);
  for (std::size_t i = 0; i < points.joints.size(); ++i) {
    // Every set point must stay at the same XYZ point, (300, 0, -50).
    ASSERT_LT(DistanceXYZ(points.Pose(i), {300, 0, -50, 0}), 1e-6) << "cycle " << i;
  }
  // At the 0.5 mark, r must be near 45, within 0.5.
  EXPECT_NEAR(points.Pose(points.joints.size() - 1).r, 45.0, 0.5);

  std::memcpy(&gSysParams.joint, gRobotAxisMove.nextPos, sizeof gSysParams.joint);
  // The copy taken before shows that the refused re-plan leaves arcRemaining as it was.
  const PreDealData before = gPreDealData;
  SpeedChangeRePlan();
  EXPECT_TRUE(AlarmIsSet(19));
  EXPECT_EQ(RaisedAlarms(), 1);
  EXPECT_EQ(gCmdFinishFlag, 1);
  EXPECT_EQ(gPreDealData.arcRemaining, before.arcRemaining) << "nothing undefined is written";
}

// A pause stops the circle on its path, the stop re-plans it at rest, the
// speed changes while paused, and the resume re-plans it once more.
class CircleResume : public CircleMoves, public ::testing::WithParamInterface<int> {};

// The stop and its re-plan make the pause. runQueuedCmd is 0 while the speed factor changes and is
// set back to 1 before SpeedChangeRePlan. The resumed plan must keep the whole turns and the
// arcAngle it had, turn exactly that far to the end, and take a first step no larger than aMax·T²,
// which is twice the a·T²/2 that constant acceleration from rest covers in one cycle.
TEST_P(CircleResume, KeepsItsTurnsEndsAtTargetAndStartsGently) {
  gAccType = GetParam();
  PlanAboutTheCentre(2);
  SetPoints points;
  EntryRunner runner(&RunCircle);
  RunUntil(runner, 0.3, points);
  PreDealData& e = gPreDealData;
  StopAt(e, e.pathParam);
  CirclePreDealTemp(&e.packedCmd, nullptr, &e);
  ASSERT_EQ(RaisedAlarms(), 0);
  const double left = e.arcAngle;
  const WCSPosition present = ForwardOf(gRobotAxisMove.nextPos);

  gSysParams.runQueuedCmd = 0;
  setSpeedFactor(40);
  gSysParams.runQueuedCmd = 1;
  SpeedChangeRePlan();
  ASSERT_EQ(RaisedAlarms(), 0);
  EXPECT_EQ(std::floor(e.arcAngle / kTwoPiF), std::floor(left / kTwoPiF)) << "the whole turns it had left";
  EXPECT_NEAR(e.arcAngle, left, 1e-5);
  ExpectJerksOfTheProfile(e);

  const std::size_t resumedAt = points.joints.size();
  const double turned = RunToTheEnd(runner, points, AngleAbout(present, 0.0));
  EXPECT_NEAR(turned, left, 1e-5);
  const double firstStep = DistanceXYZ(points.Pose(resumedAt), present);
  EXPECT_LE(firstStep, e.trajPlan.aMax * gPeriodTime * gPeriodTime * (1 + 1e-9))
      << "no more than one cycle at the planned acceleration from rest";
}

// Runs the resume test with gAccType 0 and 1, named AccType0 and AccType1.
INSTANTIATE_TEST_SUITE_P(AccTypes, CircleResume, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "AccType" + std::to_string(info.param);
                         });

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
