// The profile stage's checks and bookkeeping: motor speed and soft-limit
// alarms, the jog-off-limit rule, set points by hand-teach and drive state,
// the conveyor-synchronised target, coupling and the drive-alarm return.

#include <gtest/gtest.h>

#include <cmath>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/teach/jog_teach.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kinematics/conveyor_track.h"
#include "algs/src/control/cycle/cycle_steps.h"
#include "tests/algs/support/cycle_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Start runs without Enable, and hand-teach is off so the checks apply. Most tests set
// gSysParams.joint and gRobotAxisMove.nextPos directly, then call a single stage.
class ProfileStage : public CycleRig {
 protected:
  void SetUp() override {
    CycleRig::SetUp();
    Start();
    gHandTeachFlag = 0;
  }
  // The commanded joints are copied as four raw doubles, so this helper and Commanded rely on
  // gSysParams.joint holding four doubles in order.
  void SetCommanded(const double (&joints)[4]) { std::memcpy(&gSysParams.joint, joints, sizeof joints); }
  double Commanded(int j) const {
    double joints[4];
    std::memcpy(joints, &gSysParams.joint, sizeof joints);
    return joints[j];
  }
  // The travel in one period that gives `rpm` on joint j by the fixture's
  // gear ratio and, for joint 3, its screw lead.
  double TravelFor(int j, double rpm) const {
    // Joint 3 uses the screw lead in mechanism[2] as its travel per turn, and the other joints use
    // 360. For example, if jointPara[5 + j] were 1 with a 0.004 s period, 60 rpm would give 60 × 1
    // / 60 × 360 × 0.004 = 1.44.
    const double unit = j == 2 ? block.mechanism[2] : 360.0;
    return rpm * block.jointPara[5 + j] / 60.0 * unit * gPeriodTime;
  }
};

TEST_F(ProfileStage, OverSpeedJudgedAgainstGearAndLead) {
  struct Case {
    int joint;
    double share;  // of the over-speed limit
    bool alarm;
  };
  // A share below 1 must stay silent and a share above 1 must alarm. Negative shares test the
  // other direction on joints 2 and 4.
  const Case cases[] = {{0, 0.99, false}, {0, 1.01, true},  {1, -1.01, true}, {2, 0.99, false},
                        {2, 1.01, true},  {3, 0.5, false},  {3, -1.2, true}};
  for (const Case& c : cases) {
    // Alarms are cleared before each case, because a bit left set by an earlier case would hide a
    // missing alarm.
    std::memset(gAlarmSysState, 0, sizeof gAlarmSysState);
    const double start[4] = {0.0, 90.0, 100.0, 0.0};
    SetCommanded(start);
    std::memcpy(gRobotAxisMove.nextPos, start, sizeof start);
    gRobotAxisMove.nextPos[c.joint] += TravelFor(c.joint, c.share * block.overSpeedRpm[c.joint]);
    gRobotPrfMode = kPrfIdle;
    AxisCheck();
    EXPECT_EQ(AlarmIsSet(48 + c.joint), c.alarm) << "joint " << c.joint + 1 << " at " << c.share;
  }
  // By 360 instead of the lead, joint 3's 1.01 share would read as far below the limit.
  EXPECT_LT(TravelFor(2, 1.01 * block.overSpeedRpm[2]) / gPeriodTime / 360.0 * 60.0 / block.jointPara[7],
            block.overSpeedRpm[2]);
}

TEST_F(ProfileStage, SoftLimitAlarmWithMarginAndSelfClearing) {
  struct Step {
    double beyond;
    bool alarm;
  };
  // The steps run in order on the same alarm state and are not cleared between them. 0.002 sets
  // the alarm, 0.0015 must keep it set, 0.0009 must clear it, and -1.0 lies back inside the limit.
  const Step steps[] = {{0.0005, false}, {0.002, true}, {0.0015, true}, {0.0009, false}, {-1.0, false}};
  for (int j = 0; j < 4; ++j) {
    for (const Step& s : steps) {
      double joints[4] = {0.0, 90.0, 100.0, 0.0};
      joints[j] = block.jointMax[j] + s.beyond;
      SetCommanded(joints);
      std::memcpy(gRobotAxisMove.nextPos, joints, sizeof joints);
      // The mode is set once per step, and the min check that follows reuses it.
      gRobotPrfMode = kPrfIdle;
      AxisCheck();
      EXPECT_EQ(AlarmIsSet(64 + 2 * j), s.alarm) << "joint " << j + 1 << " max + " << s.beyond;
      joints[j] = block.jointMin[j] - s.beyond;
      SetCommanded(joints);
      std::memcpy(gRobotAxisMove.nextPos, joints, sizeof joints);
      AxisCheck();
      EXPECT_EQ(AlarmIsSet(65 + 2 * j), s.alarm) << "joint " << j + 1 << " min - " << s.beyond;
    }
  }
}

// The alarm state is not cleared between the two AxisCheck calls. The hand-teach call must
// therefore set neither bit for the homing result to mean anything.
TEST_F(ProfileStage, ChecksSkippedUnderHandTeachingAndLimitsInHoming) {
  double joints[4] = {block.jointMax[0] + 1.0, 90.0, 100.0, 0.0};
  SetCommanded(joints);
  std::memcpy(gRobotAxisMove.nextPos, joints, sizeof joints);
  gRobotAxisMove.nextPos[1] += 30.0;
  gHandTeachFlag = 1;
  // With hand-teach on, joint 1 past its max and a 30-degree step of joint 2 in one period raise
  // neither alarm.
  AxisCheck();
  EXPECT_FALSE(AlarmIsSet(64));
  EXPECT_FALSE(AlarmIsSet(49));
  gHandTeachFlag = 0;
  gRobotPrfMode = kPrfHoming;
  AxisCheck();
  EXPECT_FALSE(AlarmIsSet(64)) << "limits skipped while homing";
  EXPECT_TRUE(AlarmIsSet(49)) << "speed still checked";
}

TEST_F(ProfileStage, JogOffLimitLetsJointMoveBackOnly) {
  struct Case {
    double step;
    bool stops;
  };
  // Joint 1 starts 0.01 past its max, so the soft-limit bit is set in every case. Stepping back or
  // standing still keeps the joint jog, while stepping further out turns it into a teach stop.
  for (const Case c : {Case{-0.1, false}, Case{0.0, false}, Case{0.1, true}}) {
    std::memset(gAlarmSysState, 0, sizeof gAlarmSysState);
    double joints[4] = {block.jointMax[0] + 0.01, 90.0, 100.0, 0.0};
    SetCommanded(joints);
    std::memcpy(gRobotAxisMove.nextPos, joints, sizeof joints);
    gRobotAxisMove.nextPos[0] += c.step;
    gRobotPrfMode = kPrfJogJoint;
    AxisCheck();
    EXPECT_TRUE(AlarmIsSet(64));
    EXPECT_EQ(gRobotPrfMode == kPrfStop && gStopMode == kStopTeach, c.stops) << "step " << c.step;
    EXPECT_EQ(gRobotPrfMode == kPrfJogJoint, !c.stops) << "step " << c.step;
  }
}

// Alarm bit 105 is set while a Cartesian jog runs, and the jog must end in a teach stop with its
// log line.
TEST_F(ProfileStage, OtherAlarmWhileJoggingTeachStops) {
  AlarmSysSetBit(105, true);
  gRobotPrfMode = kPrfJogCartesian;
  AxisCheck();
  EXPECT_EQ(gRobotPrfMode, kPrfStop);
  EXPECT_EQ(gStopMode, kStopTeach);
  EXPECT_TRUE(logged(" other alarm stop   \r\n"));
}

// The same alarm during queued execution must start an emergency stop, switch queued execution off
// and set resetWord to 1.
TEST_F(ProfileStage, AlarmDuringExecutionStartsEmergencyStop) {
  AlarmSysSetBit(105, true);
  gRobotPrfMode = kPrfExecute;
  gSysParams.runQueuedCmd = 1;
  AxisCheck();
  EXPECT_EQ(gRobotPrfMode, kPrfStop);
  EXPECT_EQ(gStopMode, kStopEmergency);
  EXPECT_EQ(gSysParams.runQueuedCmd, 0);
  EXPECT_EQ(gSysParams.resetWord, 1u);
  EXPECT_TRUE(logged("alarm EMERGENCY_STOP   \r\n"));
}

TEST_F(ProfileStage, SetPointBookkeepingByHandTeachAndDriveState) {
  // Enable runs first so the drive states and actual positions come from the simulated drive, and
  // the cases then overwrite m_State.
  Enable();
  struct Case {
    const char* name;
    std::uint8_t handTeach;
    int drivesOff;  // joints held disabled, from joint 4 down
    bool commandedTakesSetPoint;
    bool takesActual;
  };
  const Case cases[] = {
      {"motion control", 0, 0, true, false},
      {"hand teaching, all enabled", 1, 0, true, false},
      {"hand teaching, partly enabled", 1, 2, false, false},
      {"hand teaching, all disabled", 1, 4, false, true},
  };
  for (const Case& c : cases) {
    for (int j = 0; j < 4; ++j) {
      // drivesOff counts from joint 4 down, so 2 puts joints 3 and 4 in state 0 and leaves joints
      // 1 and 2 in state 4.
      if (j >= 4 - c.drivesOff) {
        joint(j).m_State = 0;
      } else {
        joint(j).m_State = 4;
      }
    }
    const double commanded[4] = {1.0, 91.0, 101.0, 1.0};
    // Next positions differ from commanded ones by 0.01, so taking the set point can be told apart
    // from keeping the commanded joints.
    const double next[4] = {1.01, 91.01, 101.01, 1.01};
    SetCommanded(commanded);
    std::memcpy(gRobotAxisMove.nextPos, next, sizeof next);
    gHandTeachFlag = c.handTeach;
    JointAngleToPulse(rec());
    for (int j = 0; j < 4; ++j) {
      const double expected =
          c.takesActual ? joint(j).m_ActPosition : (c.commandedTakesSetPoint ? next[j] : commanded[j]);
      EXPECT_DOUBLE_EQ(Commanded(j), expected) << c.name << " joint " << j + 1;
    }
  }
}

TEST_F(ProfileStage, ConveyorTargetKeepsJoint4Within180) {
  const double zero[6] = {};
  // Zero frames with a period of 0.004 set up tracking. The ASSERT requires setTrack to return 0;
  // if it fails, desync at the end is skipped.
  ASSERT_EQ(track1.setTrack(zero, zero, zero, 1.0, 0.0, 0.0, 0.0, 0.004, 0.0, 0.0), 0);
  // Current joint-4 angles of ±170 and target rotations of 270 and ±179 straddle the ±180
  // boundary. In every case the next joint 4 must stay within 180 of the current angle.
  for (double current : {170.0, -170.0, 0.0}) {
    for (double rz : {0.0, 90.0, 179.0, -179.0, 270.0}) {
      std::memset(gAlarmSysState, 0, sizeof gAlarmSysState);
      const double joints[4] = {0.0, 90.0, 100.0, current};
      SetCommanded(joints);
      gOutObj = {};
      gOutObj.reached = 1;
      gOutObj.pose[0] = 250.0;
      gOutObj.pose[1] = 150.0;
      // The object's rotation is given in radians, converted from the degree values in the loop.
      gOutObj.pose[3] = rz * kDegToRad;
      ConvSys();
      EXPECT_FALSE(AlarmIsSet(32) || AlarmIsSet(33) || AlarmIsSet(34)) << rz;
      EXPECT_LE(std::fabs(gRobotAxisMove.nextPos[3] - current), 180.0) << "current " << current << " rz " << rz;
    }
  }
  track1.desync();
}

TEST_F(ProfileStage, ConveyorTargetOutOfReachRaisesItsAlarm) {
  const double zero[6] = {};
  ASSERT_EQ(track1.setTrack(zero, zero, zero, 1.0, 0.0, 0.0, 0.0, 0.004, 0.0, 0.0), 0);
  gOutObj = {};
  gOutObj.reached = 1;
  gOutObj.pose[0] = 900.0;
  // The finish flag is cleared first, so an unreachable x of 900 is seen to set it back to 1
  // alongside alarm 33.
  gCmdFinishFlag = 0;
  ConvSys();
  EXPECT_TRUE(AlarmIsSet(33));
  EXPECT_EQ(gCmdFinishFlag, 1);
  track1.desync();
}

// With gCouplFlag[3] set, joint 3's set position loses joint 4's position times the ratio, for
// example 100 - 40 × 0.5 = 80. Joint 4 itself stays 40 either way.
TEST_F(ProfileStage, CouplingOnlyWithFourthFlag) {
  gRatioCompToThreeFromFour = 0.5;
  for (std::uint8_t flag : {0, 1}) {
    gCouplFlag[3] = flag;
    const double next[4] = {0.0, 90.0, 100.0, 40.0};
    std::memcpy(gRobotAxisMove.nextPos, next, sizeof next);
    WriteSetValues(rec());
    EXPECT_DOUBLE_EQ(joint(2).m_NewSetValues.m_Position, flag != 0 ? 100.0 - 40.0 * 0.5 : 100.0);
    EXPECT_DOUBLE_EQ(joint(3).m_NewSetValues.m_Position, 40.0);
  }
  // The flag is global, so it is reset for later tests.
  gCouplFlag[3] = 0;
}

TEST_F(ProfileStage, DriveAlarmDispatchesNoMode) {
  for (std::uint8_t alarm : {0, 1}) {
    gDriverAlarmFlag = alarm;
    gTeachMove = {};
    gRobotPrfMode = kPrfJogJoint;
    gTeachMode = 1;  // joint 1 positive
    const double start[4] = {0.0, 90.0, 100.0, 0.0};
    SetCommanded(start);
    std::memcpy(gRobotAxisMove.nextPos, start, sizeof start);
    // gActualPosition is seeded with the start joints so the jog begins where the commanded joints
    // are.
    for (int j = 0; j < 4; ++j) gActualPosition[j] = start[j];
    // Five profile passes are enough for the jog to leave 0 when there is no drive alarm. With a
    // drive alarm, no mode runs and the finish flag ends at 1.
    for (int i = 0; i < 5; ++i) ProfileCalculate();
    if (alarm != 0) {
      EXPECT_DOUBLE_EQ(gRobotAxisMove.nextPos[0], 0.0) << "no jog with a drive alarm";
      EXPECT_EQ(gCmdFinishFlag, 1);
    } else {
      EXPECT_GT(gRobotAxisMove.nextPos[0], 0.0) << "the jog moves";
    }
  }
  gDriverAlarmFlag = 0;
}

TEST_F(ProfileStage, ZeroGearRatioOrScrewLeadGivesNoCrash) {
  struct Block {
    const char* name;
    int joint;  // whose motor speed divides by the zero
    bool zeroLead;
  };
  for (const Block b : {Block{"joint 1 gear ratio 0", 0, false}, Block{"screw lead 0", 2, true}}) {
    SCOPED_TRACE(b.name);
    // The block is reset to the fixture defaults for each variant, so a zero from the previous
    // variant does not carry over.
    block = FixtureParamBlock();
    if (b.zeroLead) {
      block.mechanism[2] = 0.0;
    } else {
      block.jointPara[5] = 0.0;
      block.gearDen[0] = 0.0;
    }
    Reload();
    Enable();
    struct Case {
      double travel;
      bool alarm;  // infinite rpm alarms, 0/0 does not
    };
    // Zero travel divided by a zero ratio must not alarm, while any travel must raise the
    // over-speed alarm.
    for (const Case c : {Case{0.0, false}, Case{0.1, true}}) {
      std::memset(gAlarmSysState, 0, sizeof gAlarmSysState);
      const double start[4] = {0.0, 90.0, 100.0, 0.0};
      SetCommanded(start);
      std::memcpy(gRobotAxisMove.nextPos, start, sizeof start);
      gRobotAxisMove.nextPos[b.joint] += c.travel;
      gRobotPrfMode = kPrfIdle;
      AxisCheck();
      EXPECT_EQ(AlarmIsSet(48 + static_cast<unsigned>(b.joint)), c.alarm) << c.travel;
    }
    // Alarms are cleared before cycling so the check's alarm does not carry into the three full
    // cycles. Those cycles must leave joint torques and drive-side aux finite.
    std::memset(gAlarmSysState, 0, sizeof gAlarmSysState);
    Cycle(3);
    for (double v : gAlgsRunData.actJointTorque) EXPECT_TRUE(std::isfinite(v));
    for (double v : gAlgsRunData.auxDriveSide) EXPECT_TRUE(std::isfinite(v));
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
