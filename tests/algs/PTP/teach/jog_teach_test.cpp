// Continuous jog, one cycle per call: the ramp to the target speed in steps
// of acceleration x period, the deceleration after release, the joint-limit
// rule, alarms that hold the arm, and the Cartesian jog through the inverse
// solution.
#include "algs/src/PTP/teach/jog_teach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/algs/support/kernel_commands.h"
#include "algs/src/common/kinematics/kinematics.h"

namespace ZELOR_TEST_UNIT {

constexpr double kPeriod = 0.004;
// Configured 20 and 50 at a jog ratio of 50 %: 10 units/s and 25 units/s².
constexpr double kTarget = 10.0;
// Each cycle changes the velocity by kStep = 25 x 0.004 = 0.1, so a ramp from rest to 10 takes 10
// / 0.1 = 100 cycles, and so does the ramp back down.
constexpr double kAcc = 25.0;
constexpr double kStep = kAcc * kPeriod;
// Each test sets these as the measured joints. A moving jog's set point is derived from them every
// cycle, and a held arm must sit exactly on them.
constexpr JointTheta kMeasured = {10.0, 20.0, 30.0, 40.0};
// More cycles than any ramp here takes.
constexpr int kCycleBound = 1000;

class JogTeach : public ::testing::Test {
 protected:
  // Each test starts from a reset kernel, with the measured joints at kMeasured and the profile
  // mode already in joint jog. A test that later expects kPrfIdle is therefore seeing the jog end
  // the mode itself.
  void SetUp() override {
    zelor::test::ResetMotionKernel();
    gSysParams.jogJointParams = {{20, 20, 20, 20}, {50, 50, 50, 50}};
    gSysParams.jogCoordinateParams = {{20, 20, 20, 20}, {50, 50, 50, 50}};
    gSysParams.jogCommonParams = {50, 100};
    setMeasured(kMeasured);
    gRobotPrfMode = kPrfJogJoint;
  }
  void TearDown() override { zelor::test::ResetMotionKernel(); }

  static void setMeasured(const JointTheta& joints) { zelor::test::SetMeasured(joints); }
  // Copies byte for byte, so the pose kept in gSysParams must share WCSPosition's layout.
  static WCSPosition measuredPose() {
    WCSPosition pose;
    std::memcpy(&pose, &gSysParams.pose, sizeof pose);
    return pose;
  }
  // Reads nextPos as four consecutive doubles into j1..j4.
  static JointTheta setPoint() {
    JointTheta joints;
    std::memcpy(&joints, gRobotAxisMove.nextPos, sizeof joints);
    return joints;
  }
  // Treats j1..j4 as an array of four doubles. Held means each set point equals the given joint
  // exactly, with zero velocity.
  static void expectHeldAt(const JointTheta& joints) {
    const double* want = &joints.j1;
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(gRobotAxisMove.nextPos[j], want[j]) << "joint " << j + 1;
      EXPECT_EQ(gRobotAxisMove.nextVel[j], 0.0) << "joint " << j + 1;
    }
  }
  // Jogs until the velocity reaches the target; the cycles it took.
  static int rampUp(int command) {
    // Tests for exact equality, so it counts on the jog snapping onto the target. It returns -1
    // when kCycleBound cycles pass without that, which callers reject with ASSERT_GT.
    for (int n = 1; n <= kCycleBound; ++n) {
      JointTeach(command);
      if (std::fabs(gTeachMove.velocity) == kTarget) return n;
    }
    return -1;
  }

  zelor::test::CoreStandIn core;
};

TEST_F(JogTeach, FromRestReachesTheTargetAfterTargetOverAcceleration) {
  // Command 1 maps to axis (1-1)/2 = 0 and, being odd, to the positive direction. Command 4 maps
  // to axis (4-1)/2 = 1 and, being even, to the negative direction, so joint 2 ramps towards -10.
  for (const int command : {1, 4}) {
    SCOPED_TRACE(command);
    gTeachMove = {};
    const int axis = (command - 1) / 2;
    const double sign = command % 2 == 1 ? 1.0 : -1.0;
    double previous = 0.0;
    int cycles = 0;
    // Stops on the cycle whose velocity reaches the target, so that cycle is still checked.
    for (int n = 1; n <= kCycleBound && std::fabs(gTeachMove.velocity) < kTarget; ++n) {
      JointTeach(command);
      cycles = n;
      const double v = gTeachMove.velocity;
      // Only steps below the target must be exactly kStep; the final step may be shortened by the
      // snap onto the target.
      if (std::fabs(v) < kTarget) {
        EXPECT_NEAR(v - previous, sign * kStep, 1e-9) << "cycle " << n;
      }
      EXPECT_EQ(gRobotAxisMove.nextVel[axis], v);
      // (&kMeasured.j1)[axis] picks the jogged joint's measured value. The set point is always
      // re-based on the measured position, not on the previous set point.
      EXPECT_DOUBLE_EQ(gRobotAxisMove.nextPos[axis], (&kMeasured.j1)[axis] + kPeriod * v)
          << "measured position plus one period of travel";
      previous = v;
    }
    // 10 / 25 / 0.004 = 100 cycles are expected, within one cycle.
    EXPECT_EQ(gTeachMove.velocity, sign * kTarget);
    // Rounding in the steps may leave the last one to the snap onto the target.
    EXPECT_NEAR(cycles, kTarget / kAcc / kPeriod, 1.0 + 1e-9) << "ramp time in cycles";
    EXPECT_EQ(gTeachMove.cmd, command);
    for (int j = 0; j < 4; ++j) {
      if (j != axis) {
        EXPECT_EQ(gRobotAxisMove.nextVel[j], 0.0) << "only the jogged joint moves";
      }
    }
  }
}

// Command 3 jogs joint 2, which is nextVel[1], in the positive direction. Command 0 is the
// release.
TEST_F(JogTeach, ReleaseDeceleratesOverVelocityOverAcceleration) {
  ASSERT_GT(rampUp(3), 0);
  int cycles = 0;
  double previous = gTeachMove.velocity;
  // The loop ends once the jog clears its command, which is where the jog ends. kCycleBound keeps
  // a jog that never stops from hanging the test.
  while (gTeachMove.cmd != 0 && cycles < kCycleBound) {
    JointTeach(0);
    ++cycles;
    // The cycle that clears the command is not checked for a step, since it may be shorter than
    // kStep.
    if (gTeachMove.cmd != 0) {
      EXPECT_NEAR(previous - gTeachMove.velocity, kStep, 1e-9);
      EXPECT_GT(gTeachMove.velocity, 0.0);
      EXPECT_EQ(gRobotAxisMove.nextVel[1], gTeachMove.velocity);
      EXPECT_EQ(gRobotPrfMode, kPrfJogJoint);
    }
    previous = gTeachMove.velocity;
  }
  EXPECT_NEAR(cycles, kTarget / kAcc / kPeriod, 1.0 + 1e-9) << "deceleration time in cycles";
  EXPECT_EQ(gTeachMove.velocity, 0.0);
  // After the last cycle, the mode goes back to idle and the set point drops onto the measured
  // joints.
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
  expectHeldAt(kMeasured);
}

TEST_F(JogTeach, AJointOnItsPositiveLimitMovesOnlyBack) {
  // Bit 64 is bit 0 of byte 8. Command 2 is joint 1 in the negative direction, which moves it off
  // the limit.
  AlarmSysSetBit(64, true);  // joint 1 above its maximum
  for (int n = 0; n < 10; ++n) JointTeach(2);
  EXPECT_EQ(gTeachMove.cmd, 2) << "jogging back off the limit goes on";
  EXPECT_EQ(gRobotPrfMode, kPrfJogJoint);
  EXPECT_LT(gRobotAxisMove.nextPos[0], kMeasured.j1);

  // Starting again from rest, the next command is judged on its own, without a speed left over
  // from the previous jog.
  gTeachMove = {};
  JointTeach(1);
  EXPECT_EQ(gRobotPrfMode, kPrfIdle) << "jogging further up ends the jog";
  EXPECT_EQ(gTeachMove.cmd, 0);
  EXPECT_EQ(gTeachMove.velocity, 0.0);
  expectHeldAt(kMeasured);

  // The same for joint 3 below its minimum.
  std::memset(gAlarmSysState, 0, sizeof gAlarmSysState);
  // Command 5 moves joint 3 up, away from this limit, so it is accepted. Command 6 then moves it
  // back towards the limit.
  AlarmSysSetBit(69, true);
  gRobotPrfMode = kPrfJogJoint;
  JointTeach(5);
  EXPECT_EQ(gTeachMove.cmd, 5);
  JointTeach(6);
  EXPECT_EQ(gRobotPrfMode, kPrfJogJoint) << "the first step back only cancels the upward speed";
  // At most three more calls are allowed for the jog to reach idle.
  for (int n = 0; n < 3 && gRobotPrfMode != kPrfIdle; ++n) JointTeach(6);
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
  expectHeldAt(kMeasured);
}

TEST_F(JogTeach, AnAlarmOutsideTheLimitBytesHoldsTheArmAtOnce) {
  ASSERT_GT(rampUp(1), 0);
  // Bit 85 lies in byte 85 / 8 = 10, the id that the log line reports.
  AlarmSysSetBit(85, true);  // emergency stop
  JointTeach(1);
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
  expectHeldAt(kMeasured);
  EXPECT_TRUE(zelor::test::Logged(core, "[ALARM]ID Occur:10\r\n"));
}

TEST_F(JogTeach, SpeedOrAccelerationBelowTheMinimumRaisesAlarm26) {
  // Joint 3's acceleration is set to zero, and command 5 jogs joint 3. nextPos[2] is preset to 7
  // so that a set point written this cycle would show.
  gSysParams.jogJointParams.acceleration[2] = 0.0f;
  gRobotAxisMove.nextPos[2] = 7.0;
  JointTeach(5);
  EXPECT_TRUE(AlarmIsSet(26));
  EXPECT_EQ(gRobotAxisMove.nextPos[2], 7.0) << "no set point this cycle";
  EXPECT_TRUE(zelor::test::Logged(core, "jog speedparams error jogVelRatio:50.000 jogVelMax:20.000 jogAcc:0.000 \r\n"));
}

class CartesianJog : public JogTeach {
 protected:
  // The Cartesian tests use the test arm and a measured pose with joint 2 at 90 degrees, and start
  // already in Cartesian jog mode.
  void SetUp() override {
    JogTeach::SetUp();
    zelor::test::SetTestArm();
    setMeasured({0.0, 90.0, 50.0, 0.0});
    gRobotPrfMode = kPrfJogCartesian;
  }
};

TEST_F(CartesianJog, TheSetPointSolvesTheAdvancedPose) {
  const WCSPosition start = measuredPose();
  // After 20 cycles the speed is 20 x 0.1 = 2, still below the target. The goal pose is the
  // measured pose moved by one period at that speed.
  for (int n = 0; n < 20; ++n) CrdTeach(3);  // y up
  EXPECT_DOUBLE_EQ(gDistPos.y, start.y + kPeriod * gTeachMove.velocity);
  EXPECT_EQ(gDistPos.x, start.x);
  const JointTheta joints = setPoint();
  WCSPosition reached;
  // The solved set point must map back through the forward solution onto the goal pose, within
  // 1e-6.
  ForwardCal(&joints, &reached);
  EXPECT_NEAR(reached.x, gDistPos.x, 1e-6);
  EXPECT_NEAR(reached.y, gDistPos.y, 1e-6);
  EXPECT_NEAR(reached.z, gDistPos.z, 1e-6);
  EXPECT_GT(joints.j2, 0.0) << "the arm stays on its side";

  // Released: decelerates, then the jog ends.
  int cycles = 0;
  // Starting from 2 and decreasing by 0.1 per cycle, the jog should stop in about 20 cycles.
  while (gRobotPrfMode != kPrfIdle && cycles < kCycleBound) {
    CrdTeach(0);
    ++cycles;
  }
  EXPECT_NEAR(cycles, 20, 1) << "as many cycles down as up";
  EXPECT_EQ(gTeachMove.cmd, 0);
  EXPECT_EQ(gTeachMove.velocity, 0.0);
}

TEST_F(CartesianJog, UnreachableAndSingularTargetsRaiseTheirAlarms) {
  setMeasured({0.0, 10.0, 0.0, 0.0});
  // The pose is overwritten after the measured joints are set, giving a target the arm cannot
  // reach. nextPos[0] is preset so that an unchanged set point can be checked.
  gSysParams.pose.x = 410.0;  // beyond L1 + L2
  gRobotAxisMove.nextPos[0] = 1.0;
  CrdTeach(1);
  EXPECT_TRUE(AlarmIsSet(33));
  EXPECT_EQ(gRobotAxisMove.nextPos[0], 1.0) << "the set point stays";

  // Joint 2 at 2 degrees; command 2 is a Cartesian jog again, started from rest.
  setMeasured({0.0, 2.0, 0.0, 0.0});  // inside the singularity margin
  gTeachMove = {};
  CrdTeach(2);
  EXPECT_TRUE(AlarmIsSet(32));
  EXPECT_EQ(gRobotAxisMove.nextPos[0], 1.0);
}

}  // namespace ZELOR_TEST_UNIT
