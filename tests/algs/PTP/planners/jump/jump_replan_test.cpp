// Re-plans of a running jump: after a speed change by the phase it is in,
// and for a stop from where the arm stands. The set points go on without a
// step, joint 3 never goes below its target, joints 1, 2 and 4 stay at their
// targets once there, and the jump ends on its target.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/algs/PTP/planners/jump/jump_fixture.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::EntryRunner;
using zelor::test::Joints;
using zelor::test::JumpAlarmCount;
using zelor::test::JumpMoves;
using zelor::test::JumpRunStep;
using zelor::test::JumpSetPoint;
using zelor::test::kJumpAcceleration;
using zelor::test::kJumpJerk;
using zelor::test::kJumpVelocity;
using zelor::test::StageTimesOf;

// Cycle length in seconds; the running clock is gPeriodCount * kPeriod, and the step bounds in
// expectSmooth scale with it.
constexpr double kPeriod = 0.004;
// Highest value joint 3 may reach anywhere in a jump, as checked by expectSafe.
constexpr double kZLimit = 50.0;
const Joints kStart = {10, 60, -20, 0};
const Joints kTarget = {120, -60, -40, 150};  // long enough for every phase

// Middle of each phase of a planned jump, seconds from its start.
double middleOfPhase(const PreDealData& e, int phase) {
  // The phases follow the stage times in order: 1 runs before the joints start, 2 from joint start
  // to lift end, 3 from lift end to descent start, 4 from descent start to joint end, and 5 from
  // joint end to descent end. For example, jointStart 0.2 and lift 0.5 put the middle of phase 2
  // at 0.35.
  const auto st = StageTimesOf(e);
  const double jointEnd = st.jointStart + st.duration;
  const double descentEnd = st.descentStart + e.jumpMove.descent.tTotal;
  switch (phase) {
    case 1:
      return st.jointStart / 2.0;
    case 2:
      return (st.jointStart + st.lift) / 2.0;
    case 3:
      return (st.lift + st.descentStart) / 2.0;
    case 4:
      return (st.descentStart + jointEnd) / 2.0;
    case 5:
      return (jointEnd + descentEnd) / 2.0;
    default:
      // Any phase outside 1 to 5 falls here, three cycles after the descent has ended; the phase 6
      // row relies on this.
      return descentEnd + 3 * kPeriod;  // settling
  }
}

// Cycles until the running jump's clock has reached t; false when it ended first.
bool runUntil(EntryRunner& runner, std::vector<Joints>& points, double t) {
  // Each pass runs one cycle and records its set point, so on success the last point is the first
  // one whose clock reached t.
  while (gPeriodCount * kPeriod < t) {
    // A failed cycle or a raised finish flag means the jump ended before t; the caller asserts on
    // this.
    if (!runner.Cycle() || gCmdFinishFlag != 0) return false;
    points.push_back(JumpSetPoint());
  }
  return true;
}

// What the speed-change pass does around the re-plan.
void changeSpeed(float percent) {
  gSysParams.speedFactorRatio = percent;
  // The re-plan starts from the set point the arm is heading to next, not from the queue's end.
  gPreDealPos.joint = {gRobotAxisMove.nextPos[0], gRobotAxisMove.nextPos[1], gRobotAxisMove.nextPos[2],
                       gRobotAxisMove.nextPos[3]};
  gPreDealData.isReplan = 1;
  JUMPNewPlan(&gPreDealData.packedCmd, &gPreDealData);
  // Both cycle counters restart at zero for the new plan, so the clock in runUntil and
  // middleOfPhase counts from the re-plan.
  gPeriodCount = 0;
  gPeriodCount1 = 0;
}

// Steps no larger than one cycle at the limits, and no speed jumps.
void expectSmooth(const std::vector<Joints>& points, std::size_t from) {
  // The second difference needs two earlier points, so checking starts at index 2 even when from
  // is smaller; points before from serve only as history.
  for (std::size_t k = std::max<std::size_t>(from, 2); k < points.size(); ++k) {
    for (int i = 0; i < 4; ++i) {
      const double step = points[k][i] - points[k - 1][i];
      const double change = step - (points[k - 1][i] - points[k - 2][i]);
      // The bound on the change of step is 2·acc·T², where acc is the larger of the joint's
      // acceleration limit and sqrt(velocity·jerk).
      const double acc = std::max(kJumpAcceleration[i], std::sqrt(kJumpVelocity[i] * kJumpJerk[i]));
      // One cycle at full speed, v·T, with 0.1% slack and a tiny absolute margin for rounding.
      ASSERT_LE(std::fabs(step), kJumpVelocity[i] * kPeriod * 1.001 + 1e-9) << "joint " << i + 1 << " cycle " << k;
      ASSERT_LE(std::fabs(change), 2.0 * acc * kPeriod * kPeriod + 1e-9)
          << "joint " << i + 1 << " cycle " << k << " (" << k - from << " after the re-plan) steps " << step
          << " after " << points[k - 1][i] - points[k - 2][i];
    }
  }
}

// Joint 3 between the target and zLimit; joints 1, 2, 4 stay once arrived.
void expectSafe(const std::vector<Joints>& points, std::size_t from, const Joints& target) {
  // The flags latch: once a joint comes within 1e-9 of its target, any later point off the target
  // fails.
  bool arrived[4] = {false, false, false, false};
  for (std::size_t k = from; k < points.size(); ++k) {
    // Joint 3 may not dip below its target height at any point, including during the descent.
    ASSERT_GE(points[k][2], target[2] - 1e-9) << "joint 3 below its target, cycle " << k;
    ASSERT_LE(points[k][2], kZLimit + 1e-9) << "cycle " << k;
    for (int i : {0, 1, 3}) {
      const bool there = std::fabs(points[k][i] - target[i]) <= 1e-9;
      ASSERT_FALSE(arrived[i] && !there) << "joint " << i + 1 << " left its target, cycle " << k;
      arrived[i] = arrived[i] || there;
    }
  }
}

TEST_F(JumpMoves, SpeedChangeReplansByPhaseWithoutSteps) {
  // One case per phase: shaping turns input shaping on, and smooth chooses whether the step bounds
  // are checked after the re-plan.
  struct Row {
    int phase;
    bool shaping;
    bool smooth;  // the pass never re-plans in phases 2 and 4
  };
  const Row rows[] = {{1, false, true},  {2, false, false}, {3, false, true},
                      {4, false, false}, {5, false, true},  {6, true, true}};
  for (int accType : {0, 1, 2}) {
    for (const Row& row : rows) {
      SCOPED_TRACE("phase " + std::to_string(row.phase) + " accType " + std::to_string(accType));
      // All rows run in one test, so each row resets the fixture itself.
      TearDown();
      SetUp();
      gAccType = accType;
      if (row.shaping) {
        gInputShaping = 1;
        // Shaping is set up for each of the four joints, with the cycle period as its last
        // parameter.
        for (int i = 0; i < 4; ++i) vInitShape(i, {0.05, 5.0, kPeriod});
      }
      ASSERT_TRUE(planJump(3, kTarget));
      const double at = middleOfPhase(planned(), row.phase);
      std::vector<Joints> points;
      EntryRunner runner(&JumpRunStep);
      // The clock must reach the middle of the phase before the jump ends, or there would be
      // nothing to re-plan.
      ASSERT_TRUE(runUntil(runner, points, at)) << "the jump is still running";
      // Points from this index on come from the re-planned profile.
      const std::size_t replanned = points.size();
      changeSpeed(60);
      ASSERT_EQ(JumpAlarmCount(), 0);
      ASSERT_EQ(gCmdFinishFlag, 0);
      // Kept to count how many cycles the run takes after the re-plan, for the phase 6 check.
      const int before = static_cast<int>(points.size());
      // Runs at most 20000 more cycles and records one set point per cycle.
      runner.Run(20000, [&] { points.push_back(JumpSetPoint()); });
      ASSERT_GT(points.size(), replanned);
      if (row.smooth) expectSmooth(points, replanned);
      expectSafe(points, replanned, kTarget);
      EXPECT_EQ(points.back(), kTarget) << "ends on the target";
      // Once the descent has ended, the re-plan may add no more than strLocalVar[0].delay2 + 1
      // cycles.
      if (row.phase == 6) {
        EXPECT_LE(static_cast<int>(points.size()) - before, strLocalVar[0].delay2 + 1)
            << "nothing left but the settling";
      }
    }
  }
}

TEST_F(JumpMoves, StopReplanMovesJointThreeStraightWhenTheOthersHaveArrived) {
  struct Row {
    const char* name;
    double present;  // joint 3 where the arm stands
    std::int32_t direction;
  };
  // With joint 3's target at -40, "up" covers 15 upward from -55 and "down" covers 70 downward
  // from 30; "nothing left" already stands on the target.
  const Row rows[] = {{"up", -55.0, 1}, {"down", 30.0, -1}, {"nothing left", kTarget[2], 0}};
  for (int accType : {0, 1, 2}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " accType " + std::to_string(accType));
      TearDown();
      SetUp();
      gAccType = accType;
      ASSERT_TRUE(planJump(3, kTarget));
      // Kept so it can be restored after startAt, and then compared to show that the stop re-plan
      // leaves it unchanged.
      const tagGPose queueEnd = gPreDealPos;
      PreDealData e = planned();
      // Joints 1, 2 and 4 already stand on their targets; only joint 3 is away from its target.
      startAt({kTarget[0], kTarget[1], row.present, kTarget[3]});
      gPreDealPos = queueEnd;
      // The stop re-plan works on a copy of the planned entry, which JUMP then runs directly.
      JUMPPreDealTemp(&e.packedCmd, &e);
      ASSERT_EQ(JumpAlarmCount(), 0);
      EXPECT_EQ(std::memcmp(&gPreDealPos, &queueEnd, sizeof queueEnd), 0) << "the queue's end is not touched";
      const auto st = StageTimesOf(e);
      // Every stage time is zero and the lift is marked without motion, so no lift stage and no
      // joint stage remain.
      EXPECT_EQ(st.lift, 0.0);
      EXPECT_EQ(st.jointStart, 0.0);
      EXPECT_EQ(st.descentStart, 0.0);
      EXPECT_EQ(st.duration, 0.0);
      EXPECT_NE(e.jumpMove.lift.noMotion, 0);

      // Resets the clock and the finish flag before cycling JUMP; the loop stops at the flag or
      // after 20000 cycles.
      gPeriodCount = 0;
      gCmdFinishFlag = 0;
      std::vector<Joints> points;
      for (int k = 0; k < 20000 && gCmdFinishFlag == 0; ++k) {
        JUMP(&e);
        points.push_back(JumpSetPoint());
      }
      ASSERT_FALSE(points.empty());
      if (row.direction == 0) {
        EXPECT_NE(e.trajPlan.noMotion, 0);
        EXPECT_EQ(points.size(), 1u) << "finishes at once";
      } else {
        EXPECT_EQ(e.trajPlan.noMotion, 0);
        EXPECT_EQ(e.jumpMove.descent.noMotion, 0);
        // The whole remaining joint 3 move goes into the descent; its sign and distance match the
        // row, for example |-40 - 30| = 70 for "down".
        EXPECT_EQ(e.jumpMove.descent.accDir, row.direction);
        EXPECT_NEAR(e.jumpMove.descent.dist, std::fabs(kTarget[2] - row.present), 1e-12);
        for (std::size_t k = 1; k < points.size(); ++k) {
          // Joint 3 never steps away from its target, while the other joints hold their target
          // values on every cycle.
          ASSERT_GE((points[k][2] - points[k - 1][2]) * row.direction, 0.0) << "straight towards the target";
          for (int i : {0, 1, 3}) ASSERT_EQ(points[k][i], kTarget[i]);
        }
        double z = points[0][2];
        for (const Joints& p : points) z = std::max(z, p[2]);
        // The peak stays at the higher of start and target; for "up" that is max(-55, -40) = -40,
        // so nothing rises above the target.
        EXPECT_LE(z, std::max(row.present, kTarget[2]) + 1e-9) << "no lift";
      }
      EXPECT_EQ(points.back(), kTarget);
    }
  }
}

TEST_F(JumpMoves, StopReplanStartsFromRestEvenAfterASpeedChange) {
  for (int accType : {0, 1}) {
    SCOPED_TRACE("accType " + std::to_string(accType));
    TearDown();
    SetUp();
    gAccType = accType;
    ASSERT_TRUE(planJump(3, kTarget));
    const tagGPose queueEnd = gPreDealPos;
    std::vector<Joints> points;
    EntryRunner runner(&JumpRunStep);
    // Stops in the middle of phase 1, before the joints start.
    ASSERT_TRUE(runUntil(runner, points, middleOfPhase(planned(), 1)));
    changeSpeed(60);  // the lift is now planned in flight
    ASSERT_NE(gPreDealData.jumpMove.lift.variableSpeed, 0);
    // changeSpeed wrote the joints of gPreDealPos, so the queue's end is put back before running
    // on.
    gPreDealPos = queueEnd;
    // Runs about 0.05 s further on the re-planned profile.
    ASSERT_TRUE(runUntil(runner, points, gPeriodCount * kPeriod + 0.05));

    // The stop brings the arm to rest where it stands; the re-plan resumes from there.
    const Joints stopped = JumpSetPoint();
    // The stop leaves the arm standing where the last set point was, and the re-plan starts from
    // there.
    startAt(stopped);
    // Put back again because startAt moves it, so the memcmp below checks only what the stop
    // re-plan does.
    gPreDealPos = queueEnd;
    JUMPPreDealTemp(&gPreDealData.packedCmd, &gPreDealData);
    ASSERT_EQ(JumpAlarmCount(), 0);
    // Each of the three profiles must start from rest: no variable-speed flag, no current speed
    // and no earlier path position.
    for (const TrajPlanData* p :
         {&gPreDealData.jumpMove.lift, &gPreDealData.jumpMove.descent, &gPreDealData.trajPlan}) {
      EXPECT_EQ(p->variableSpeed, 0);
      EXPECT_EQ(p->vCurrent, 0.0);
      EXPECT_EQ(p->sPrev, 0.0);
    }
    EXPECT_EQ(std::memcmp(&gPreDealPos, &queueEnd, sizeof queueEnd), 0);
    gPeriodCount = 0;
    // Two copies of the standing point make the step before the first new one zero, so
    // expectSmooth checks the first step against a start from rest.
    std::vector<Joints> resumed = {stopped, stopped};
    runner.Run(20000, [&] { resumed.push_back(JumpSetPoint()); });
    expectSmooth(resumed, 2);
    expectSafe(resumed, 0, kTarget);
    EXPECT_EQ(resumed.back(), kTarget);
  }
}

// The speed-change pass waits in two windows of the stage times: descent
// start to joint end (phase 4) and joint start to lift end (phase 2).
TEST_F(JumpMoves, StageTimeWindowsOfTheSpeedChangePassAreTheOverlaps) {
  for (int accType : {0, 1, 2}) {
    SCOPED_TRACE("accType " + std::to_string(accType));
    TearDown();
    SetUp();
    gAccType = accType;
    ASSERT_TRUE(planJump(3, kTarget));
    const PreDealData e = planned();
    const auto st = StageTimesOf(e);
    // These orderings guarantee that the joint stage overlaps the end of the lift and the start of
    // the descent, so phases 2 and 4 exist.
    ASSERT_LT(st.jointStart, st.lift);
    ASSERT_LT(st.lift, st.descentStart);
    ASSERT_LT(st.descentStart, st.jointStart + st.duration);
    std::vector<Joints> points;
    EntryRunner runner(&JumpRunStep);
    runner.Run(20000, [&] { points.push_back(JumpSetPoint()); });
    // Cycle n ends at n·kPeriod and is stored at index n - 1; the quotient is truncated to a whole
    // cycle.
    auto at = [&](double t) { return points[static_cast<std::size_t>(t / kPeriod) - 1]; };
    for (int phase = 1; phase <= 5; ++phase) {
      SCOPED_TRACE("phase " + std::to_string(phase));
      const double t = middleOfPhase(e, phase);
      // Each phase middle must fall in window4 exactly when the phase is 4, and in window2 exactly
      // when it is 2.
      const bool window4 = e.jumpStageTime3 <= t && t < e.jumpStageTime2 + e.jumpStageTime4;
      const bool window2 = e.jumpStageTime2 <= t && t < e.jumpStageTime1;
      EXPECT_EQ(window4, phase == 4);
      EXPECT_EQ(window2, phase == 2);
      const Joints now = at(t);
      const Joints next = at(t + kPeriod);
      // Compares two consecutive cycles to see which joints move and in which direction joint 3
      // goes.
      const bool jointsMoving = next[0] != now[0] || next[1] != now[1] || next[3] != now[3];
      const double rise = next[2] - now[2];
      if (phase == 2) {
        EXPECT_TRUE(jointsMoving && rise > 0.0) << "joints move while joint 3 rises";
      }
      if (phase == 4) {
        EXPECT_TRUE(jointsMoving && rise < 0.0) << "joints move while joint 3 comes down";
      }
    }
  }
}

}  // namespace ZELOR_TEST_UNIT
