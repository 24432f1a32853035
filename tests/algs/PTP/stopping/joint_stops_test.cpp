// The per-joint stops (emergency, smooth S-curve, conveyor, teach) run cycle
// by cycle from prepared joint speeds and commanded joints.
#include <cmath>
#include <string>
#include <vector>

#include "algs/src/PTP/stopping/stop_request.h"
#include "tests/algs/PTP/stopping/stop_fixture.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Tests the per-joint stops through the Stops fixture. A test stands the arm at commanded joints
// with prepared joint speeds and then requests a stop kind, through SetStopParams or by setting
// the profile mode directly. RunStop runs control cycles until the stop finishes and returns one
// CycleRecord per cycle, holding the commanded joints, the stop speed and the resulting set point.
// Each kind is checked on its cycle count, its speed profile, the bounds and targets it respects,
// and the globals it sets. kT is the cycle period used in the set-point rule.
constexpr double kT = 0.004;

// Adds the moving-arm setup and the two checks every stop test ends with.
class JointStops : public Stops {
 protected:
  // The arm at `q` moving at `v`; the entry's target far away unless set.
  void Moving(const Joints& q, const Joints& v) {
    StandAt(q);
    SetSpeeds(v);
    // A target 100 ahead in each joint's direction of travel keeps targets from cutting the stop
    // short; a zero speed counts as forward.
    for (int j = 0; j < 4; ++j) gPreDealData.targetAngle[j] = q[j] + (v[j] >= 0 ? 100.0 : -100.0);
    // motionType 1 suits the joint-move cases; tests that need another type overwrite it after
    // calling Moving.
    gPreDealData.motionType = 1;
  }
  // Every cycle of a per-joint stop ends with nextPos = commanded + period * speed.
  static void ExpectSetPointsFromSpeeds(const std::vector<CycleRecord>& cycles) {
    for (std::size_t k = 0; k < cycles.size(); ++k) {
      for (int j = 0; j < 4; ++j) {
        // Checked for every joint in every cycle, the finishing one included; the first mismatch
        // ends the helper.
        ASSERT_DOUBLE_EQ(cycles[k].setPoint[j], cycles[k].commanded[j] + kT * cycles[k].stopSpeed[j])
            << "cycle " << k + 1 << " joint " << j + 1;
      }
    }
  }
  // The state every finished stop must leave: profile mode idle, the finish and stop-plan flags
  // raised, and all four speeds zero.
  static void ExpectFinished() {
    EXPECT_EQ(gRobotPrfMode, kPrfIdle);
    EXPECT_EQ(gCmdFinishFlag, 1);
    EXPECT_EQ(gStopCmdPlanFlag, 1);
    EXPECT_EQ(Speeds(), (Joints{0, 0, 0, 0}));
  }
};

// The emergency stop removes a fixed share of each joint's starting speed per cycle. 10 drops by
// 0.4 and joint 4's 4 drops by 0.16, so every joint reaches 0 in cycle 25, 25 × 0.004 = 0.1 s.
TEST_F(JointStops, EmergencyStopFromTenDegreesPerSecondTakesTwentyFiveCycles) {
  Moving({0, 60, -20, 0}, {10, -10, 0, 4});
  SetStopParams(kStopEmergency);
  const std::vector<CycleRecord> cycles = RunStop();
  ASSERT_EQ(cycles.size(), 26u) << "25 braking cycles and the finishing one";
  for (int k = 1; k <= 25; ++k) {
    const Joints& v = cycles[k - 1].stopSpeed;
    EXPECT_NEAR(v[0], 10.0 - 0.4 * k, 1e-9) << "cycle " << k;
    EXPECT_NEAR(v[1], -10.0 + 0.4 * k, 1e-9) << "cycle " << k;
    EXPECT_EQ(v[2], 0.0) << "a joint at rest stays at rest";
    EXPECT_NEAR(v[3], 4.0 - 0.16 * k, 1e-9) << "cycle " << k;
  }
  EXPECT_LT(std::fabs(cycles[24].stopSpeed[0]), 1e-9) << "0 in the 25th cycle";
  ExpectSetPointsFromSpeeds(cycles);
  ExpectFinished();
}

// Joints that would reach a bound within the tenth of a second stop at it.
TEST_F(JointStops, EmergencyStopNeverPassesTheBoundOfAJoint) {
  struct Case {
    const char* name;
    std::uint32_t motionType;
    int joint;
    double at;
    double speed;
    double jumpZUpper;
    double targetJ3;
    double bound;
    int brakingCycles;  // cycles with a non-zero speed
  };
  // For joint 3 the bound is jumpZUpper when motionType is 0 or 3, and its target when motionType
  // is 1. The last case starts on the bound, so no cycle moves.
  const Case cases[] = {
      {"joint 1 below its maximum", 1, 0, 169.9, 10.0, 0, 0, 170.0, 4},
      {"joint 2 above its minimum", 1, 1, -149.95, -10.0, 0, 0, -150.0, 2},
      {"joint 3 of a jump under its upper travel", 0, 2, 9.9, 10.0, 10.0, -50.0, 10.0, 4},
      {"joint 3 of a type-3 jump under its upper travel", 3, 2, 9.9, 10.0, 10.0, -50.0, 10.0, 4},
      {"joint 3 of a joint move falling onto its target", 1, 2, -49.9, -10.0, 0, -50.0, -50.0, 4},
      {"joint 1 already at its maximum", 1, 0, 170.0, 10.0, 0, 0, 170.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Joints q = {0, 60, -20, 0};
    Joints v = {0, 0, 0, 0};
    q[c.joint] = c.at;
    v[c.joint] = c.speed;
    Moving(q, v);
    gPreDealData.motionType = c.motionType;
    gPreDealData.jumpZUpper = c.jumpZUpper;
    gPreDealData.targetAngle[2] = c.targetJ3;
    SetStopParams(kStopEmergency);
    const std::vector<CycleRecord> cycles = RunStop();
    int braking = 0;
    for (const CycleRecord& r : cycles) {
      ASSERT_TRUE(std::isfinite(r.setPoint[c.joint]));
      if (c.speed > 0) {
        EXPECT_LE(r.setPoint[c.joint], c.bound + 1e-12);
      } else {
        EXPECT_GE(r.setPoint[c.joint], c.bound - 1e-12);
      }
      // A cycle counts as braking only while the joint's speed exceeds 1e-9 in magnitude, so
      // trailing cycles at zero are not counted.
      braking += std::fabs(r.stopSpeed[c.joint]) > 1e-9 ? 1 : 0;
    }
    EXPECT_EQ(braking, c.brakingCycles);
    ExpectSetPointsFromSpeeds(cycles);
    ExpectFinished();
  }
}

TEST_F(JointStops, EmergencyStopAtRestTakesTheDrivesOffOnlyWithTheEmergencyInput) {
  // At rest, the stop finishes in its first cycle and clears gPauseCmdFlag. gHandTeachFlag ends
  // equal to the emergency input, so it is raised only when that input is 1.
  for (std::uint8_t input : {0, 1}) {
    SCOPED_TRACE(input);
    Moving({0, 60, -20, 0}, {0, 0, 0, 0});
    gHandTeachFlag = 0;
    gPauseCmdFlag = 1;
    gEmergencyStop = input;
    SetStopParams(kStopEmergency);
    EXPECT_EQ(RunStop().size(), 1u);
    EXPECT_EQ(gPauseCmdFlag, 0);
    EXPECT_EQ(gHandTeachFlag, input);
    ExpectFinished();
  }
}

// A joint at rest keeps its set point through the stops, whether the others
// move or not.
TEST_F(JointStops, AJointAtRestStaysThereThroughEveryKind) {
  // Joints 2 and 4 are at rest in both speed sets. When joint 1 is also at rest, every kind
  // finishes in one cycle.
  for (int kind : {kStopEmergency, kStopSmooth, kStopTeach}) {
    for (const Joints& v : {Joints{0, 0, 0, 0}, Joints{10, 0, -5, 0}}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " joint 1 at " << v[0]);
      Moving({5, 60, -20, 30}, v);
      SetStopParams(kind);
      const std::vector<CycleRecord> cycles = RunStop();
      if (v[0] == 0) {
        EXPECT_EQ(cycles.size(), 1u) << "at rest from the start: finished at once";
      }
      for (const CycleRecord& r : cycles) {
        EXPECT_EQ(r.setPoint[1], 60.0);
        EXPECT_EQ(r.setPoint[3], 30.0);
      }
      ExpectSetPointsFromSpeeds(cycles);
      ExpectFinished();
    }
  }
}

TEST_F(JointStops, SmoothStopRunsItsSCurve) {
  struct Case {
    const char* name;
    double speed;
    double targetAhead;  // signed distance to the entry's target
    bool collision;
    const char* planLog;
    int lastMovingCycle;
  };
  // The logged numbers fit an S-curve stop from 10: jerk × (time/2)² = 10, e.g. 1000 × 0.1² and
  // 4000 × 0.05², and the jerk's sign follows the direction. Travel is speed × time / 2 = 10 × 0.1
  // / 2 = 0.5, which matches the 0.5 target. lastMovingCycle is one below time / 0.004, e.g. 0.200
  // / 0.004 = 50 gives 49.
  const Case cases[] = {
      {"target far away", 10.0, 100.0, false, "SmoothStopS time 0.200 jerk 1000.000\r\n", 49},
      {"target far away, backwards", -10.0, -100.0, false, "SmoothStopS time 0.200 jerk -1000.000\r\n", 49},
      {"collision pause", 10.0, 100.0, true, "SmoothStopS time 0.115 jerk 3000.000\r\n", 27},
      {"target 0.5 ahead", 10.0, 0.5, false, "SmoothStopS time 0.100 jerk 4000.000\r\n", 24},
      {"target 0.5 behind, backwards", -10.0, -0.5, false, "SmoothStopS time 0.100 jerk -4000.000\r\n", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.logs.clear();
    Moving({20, 60, -20, 0}, {c.speed, 0, 0, 0});
    gPreDealData.targetAngle[0] = 20 + c.targetAhead;
    gCollisionPause = c.collision ? 1 : 0;
    SetStopParams(kStopSmooth);
    const std::vector<CycleRecord> cycles = RunStop();
    ASSERT_EQ(static_cast<int>(cycles.size()), c.lastMovingCycle + 2) << "one cycle at 0, then the finish";
    EXPECT_TRUE(logged(c.planLog)) << c.planLog;
    EXPECT_NE(cycles[c.lastMovingCycle - 1].stopSpeed[0], 0.0);
    EXPECT_EQ(cycles[c.lastMovingCycle].stopSpeed[0], 0.0);
    // The speed's magnitude must never grow from one cycle to the next.
    for (std::size_t k = 1; k < cycles.size(); ++k) {
      EXPECT_LE(std::fabs(cycles[k].stopSpeed[0]), std::fabs(cycles[k - 1].stopSpeed[0])) << "cycle " << k + 1;
    }
    const double travelled = cycles.back().setPoint[0] - 20;
    if (std::fabs(c.targetAhead) < 1) {
      // Never beyond the target, and short of it by less than one cycle's travel.
      EXPECT_LE(travelled / c.targetAhead, 1.0 + 1e-12);
      // 0.04 is one cycle of travel at the starting speed, 10 × 0.004.
      EXPECT_LT(std::fabs(c.targetAhead - travelled), 0.04);
    }
    ExpectSetPointsFromSpeeds(cycles);
    ExpectFinished();
  }
}

TEST_F(JointStops, SmoothStopIsHalfwayAtATenthOfASecond) {
  Moving({20, 60, -20, 0}, {10, 0, 0, 0});
  SetStopParams(kStopSmooth);
  const std::vector<CycleRecord> cycles = RunStop();
  ASSERT_GE(cycles.size(), 25u);
  // Cycle 25 (index 24) is t = 0.1 s, halfway through the 0.2 s curve, and the speed there is half
  // of 10; the log records the same point.
  EXPECT_NEAR(cycles[24].stopSpeed[0], 5.0, 1e-9) << "5.0 deg/s at t = 0.1 s";
  EXPECT_TRUE(logged("SmoothStopS t0 0.100 speed 5.000\r\n"));
}

TEST_F(JointStops, ConveyorStopTakesATenthOfASecondAndHandsItsPointToTheQueue) {
  Moving({20, 60, -20, 0}, {10, -20, 0, 5});
  // The conveyor stop ignores the target.
  gPreDealData.targetAngle[0] = 20.1;
  // The conveyor stop is started by setting the profile mode and clearing the plan flag directly,
  // without SetStopParams.
  gRobotPrfMode = kPrfConveyorStop;
  gStopCmdPlanFlag = 0;
  const std::vector<CycleRecord> cycles = RunStop();
  ASSERT_EQ(cycles.size(), 26u);
  // Joint 2 still moves in cycle 24, and every joint is at rest in cycle 25.
  EXPECT_NE(cycles[23].stopSpeed[1], 0.0);
  EXPECT_EQ(cycles[24].stopSpeed, (Joints{0, 0, 0, 0}));
  EXPECT_GT(cycles.back().setPoint[0], 20.1) << "not cut at the target";
  // The last set point is copied into gPreDealPos.joint for the queue that plans next.
  const JointTheta look = gPreDealPos.joint;
  EXPECT_EQ((Joints{look.j1, look.j2, look.j3, look.j4}), cycles.back().setPoint);
  ExpectSetPointsFromSpeeds(cycles);
  ExpectFinished();
}

TEST_F(JointStops, TeachStopLastsTwentyFiveCyclesFromAnySpeed) {
  // The teach stop scales any starting speed down linearly to zero in 25 cycles, v0 × (1 − k/25);
  // e.g. 300 gives 288 in cycle 1. 0.001 is still above the rest threshold, so it runs all 25
  // cycles too.
  for (double v0 : {10.0, -50.0, 300.0, 0.001}) {
    SCOPED_TRACE(v0);
    Moving({20, 60, -20, 0}, {v0, -v0 / 2, 0, 0});
    gPauseCmdFlag = 1;
    SetStopParams(kStopTeach);
    const std::vector<CycleRecord> cycles = RunStop();
    ASSERT_EQ(cycles.size(), 26u);
    for (int k = 1; k <= 25; ++k) {
      EXPECT_NEAR(cycles[k - 1].stopSpeed[0], v0 * (1 - k / 25.0), 1e-9) << "cycle " << k;
    }
    EXPECT_EQ(gPauseCmdFlag, 0);
    ExpectSetPointsFromSpeeds(cycles);
    ExpectFinished();
  }
}

TEST_F(JointStops, TeachStopCountsASpeedOfExactlyTheThresholdAsRest) {
  // 1e-5 is the threshold: the teach stop counts it as rest and finishes at once, while the
  // emergency stop still brakes from it.
  Moving({20, 60, -20, 0}, {1e-5, -1e-5, 0, 0});
  SetStopParams(kStopTeach);
  EXPECT_EQ(RunStop().size(), 1u);
  Moving({20, 60, -20, 0}, {1e-5, -1e-5, 0, 0});
  SetStopParams(kStopEmergency);
  EXPECT_GT(RunStop().size(), 1u) << "the other stops need less than the threshold";
}

TEST_F(JointStops, ANewRequestReplacesTheKindAndPlansAfresh) {
  Moving({20, 60, -20, 0}, {10, 0, 0, 0});
  SetStopParams(kStopSmooth);
  // After ten smooth-stop cycles joint 1 is slowed but still moving.
  for (int k = 0; k < 10; ++k) Cycle();
  const double v = gRobotAxisMove.nextVel[0];
  ASSERT_GT(v, 1.0);
  // The new request switches the kind and clears gStopCmdPlanFlag, so the stop is planned again
  // from the present speed. That gives 25 emergency cycles, the first at v × 24/25.
  SetStopParams(kStopEmergency);
  EXPECT_EQ(gRobotPrfMode, kPrfStop);
  EXPECT_EQ(gStopMode, kStopEmergency);
  EXPECT_EQ(gStopCmdPlanFlag, 0);
  const std::vector<CycleRecord> cycles = RunStop();
  ASSERT_EQ(cycles.size(), 26u) << "the emergency stop's tenth of a second from the present speed";
  EXPECT_NEAR(cycles[0].stopSpeed[0], v * (1 - 1 / 25.0), 1e-9);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
