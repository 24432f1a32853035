// The cycle's drive supervision on the simulated axes group: group errors,
// homing, the enable check, drive faults and their reset, operational
// flags and the encoder-reset words.

#include <gtest/gtest.h>

#include "algs/src/common/kernel/alarms.h"
#include "tests/algs/support/cycle_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Uses CycleRig unchanged; each test calls Start itself, so some can pass a simulator config or a
// modified param block.
class DriveCycle : public CycleRig {};

// One group-error case: the error word the simulator reports, the joint marked simulated in the
// param block, and the single alarm among 1-5 expected.
struct GroupErrorCase {
  std::uint32_t error;
  int simulatedJoint;  // 0..3, or -1
  int alarm;           // -1: none of 1-5
};

TEST_F(DriveCycle, GroupErrors) {
  // 0xEE20, 0xEE21, 0xEE22 and 0xEE24 raise alarms 1, 2, 3 and 5. 0xEE22 with joint index 1
  // simulated, and 0xEE24 with joint index 3 simulated, raise none. 0xEE25 and 0 raise none.
  const GroupErrorCase cases[] = {
      {0xEE20, -1, 1}, {0xEE21, -1, 2}, {0xEE22, -1, 3}, {0xEE22, 1, -1}, {0xEE24, -1, 5},
      {0xEE24, 3, -1}, {0xEE25, -1, -1}, {0, -1, -1},
  };
  for (const GroupErrorCase& c : cases) {
    // Each case restarts from a fresh param block and cleared alarms, so one case's simulated
    // joint or alarm cannot leak into the next.
    block = FixtureParamBlock();
    if (c.simulatedJoint >= 0) block.simulated[c.simulatedJoint] = 1;
    std::memset(gAlarmSysState, 0, sizeof gAlarmSysState);
    Start();
    sim->SetGroupError(c.error);
    Cycle();
    for (int a = 1; a <= 5; ++a) {
      // All five alarms are checked, so a case also fails when it raises an extra, wrong alarm.
      EXPECT_EQ(AlarmIsSet(a), a == c.alarm) << std::hex << "error 0x" << c.error << " alarm " << std::dec << a;
    }
  }
}

// Mask 0x0F homes all four joints. A joint that is not ready fails homing on the first cycle:
// alarm 104, back to idle, HomeFlag dropped.
TEST_F(DriveCycle, HomingWithJointNotReadyFailsAtOnce) {
  Start();
  Enable();
  sim->HoldState(2, 2);
  g_single_joint_mode = 0x0F;
  gRobotPrfMode = kPrfHoming;
  Cycle();
  EXPECT_TRUE(AlarmIsSet(104));
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
  EXPECT_EQ(rec().m_DriveCmd.HomeFlag, 0u);
  EXPECT_TRUE(logged("run gRobotPrfMode 353\r\n"));
}

// The first cycle writes the joint mask 0x03 into HomeFlag. Homing is still allowed after 500
// cycles and fails on cycle 501.
TEST_F(DriveCycle, HomingThatNeverEndsFailsAfter501Cycles) {
  zelor::sim::SimAxesGroup::Config config;
  config.homingCycles = zelor::sim::SimAxesGroup::kNever;
  Start(config);
  Enable();
  g_single_joint_mode = 0x03;
  gRobotPrfMode = kPrfHoming;
  Cycle();
  EXPECT_EQ(rec().m_DriveCmd.HomeFlag, 0x03u);
  Cycle(499);
  EXPECT_FALSE(AlarmIsSet(104)) << "cycle 500";
  EXPECT_EQ(gRobotPrfMode, kPrfHoming);
  Cycle();
  EXPECT_TRUE(AlarmIsSet(104)) << "cycle 501";
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
  EXPECT_EQ(rec().m_DriveCmd.HomeFlag, 0u);
  EXPECT_TRUE(logged("run gRobotPrfMode 354\r\n"));
}

// Mask 0x01 homes joint 1 alone. The simulator reports done within the following 40 cycles, and
// the set point is taken from the homed joint.
TEST_F(DriveCycle, HomingEndsWhenDrivesReportDone) {
  Start();
  Enable();
  joint(0).m_HomePosition = 12.0;
  g_single_joint_mode = 0x01;
  gRobotPrfMode = kPrfHoming;
  Cycle();
  EXPECT_DOUBLE_EQ(joint(0).m_HomePosition, 0.0) << "cleared on the first cycle";
  Cycle(40);
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
  EXPECT_FALSE(AlarmIsSet(104));
  EXPECT_EQ(rec().m_DriveCmd.HomeFlag, 0u);
  EXPECT_NEAR(gRobotAxisMove.nextPos[0], 0.0, 1e-9) << "set point follows the homed joint";
}

// Pose reset raises HomeFlag 2 and writes homeOffset into joint 2's home position; the set point
// then follows it to 33.
TEST_F(DriveCycle, PoseResetWritesHomeOffset) {
  Start();
  Enable();
  homeOffset = 33.0;
  gRobotPrfMode = kPrfPoseReset;
  Cycle();
  EXPECT_EQ(rec().m_DriveCmd.HomeFlag, 2u);
  EXPECT_DOUBLE_EQ(joint(1).m_HomePosition, 33.0);
  Cycle(40);
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
  EXPECT_NEAR(gRobotAxisMove.nextPos[1], 33.0, 1e-9);
  EXPECT_FALSE(AlarmIsSet(104));
}

// The first cycle with hand teaching off enters the check and requests enable. The check runs
// through cycle 50 and reports on cycle 51.
TEST_F(DriveCycle, EnableCheckReportsAtItsFiftyFirstCycle) {
  Start();
  gHandTeachFlag = 0;
  Cycle();
  EXPECT_EQ(gRobotPrfMode, kPrfEnableCheck);
  EXPECT_EQ(rec().m_EnableRequest, 1u);
  Cycle(49);
  EXPECT_EQ(gRobotPrfMode, kPrfEnableCheck) << "cycle 50";
  EXPECT_FALSE(logged("run ERR_OTHER_ENBLE_sucess!!!!!!\r\n"));
  Cycle();
  EXPECT_EQ(gRobotPrfMode, kPrfIdle) << "cycle 51";
  EXPECT_TRUE(logged("run ERR_OTHER_ENBLE_sucess!!!!!!\r\n"));
  EXPECT_EQ(gRobotEnableFlag, 1);
  EXPECT_EQ(gDriverAlarmFlag, 0);
}

// A single drive held off is enough for the 51-cycle check to fail with alarm 105 and set the
// driver alarm flag.
TEST_F(DriveCycle, EnableCheckFailsWithOneDriveHeldOff) {
  Start();
  sim->HoldState(3, 0);
  gHandTeachFlag = 0;
  Cycle(51);
  EXPECT_TRUE(AlarmIsSet(105));
  EXPECT_EQ(gDriverAlarmFlag, 1);
  EXPECT_TRUE(logged("run ERR_OTHER_ENBLE_FAIL\r\n"));
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
}

// A disable during the check (an emergency stop while the drives come on)
// ends it: the next enable checks afresh instead of finishing the old count
// with the enable request already dropped (alarm 105).
TEST_F(DriveCycle, AnEnableCheckEndedByADisableStartsAfreshOnTheNextEnable) {
  for (const bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "ended by a stop, then the disable" : "ended by the disable alone");
    std::memset(gAlarmSysState, 0, sizeof gAlarmSysState);
    Start();
    gHandTeachFlag = 0;
    Cycle(20);
    ASSERT_EQ(gRobotPrfMode, kPrfEnableCheck);
    // Forcing idle here mimics a stop arriving before the disable.
    if (stopFirst) gRobotPrfMode = kPrfIdle;
    gHandTeachFlag = 1;
    Cycle(120);
    EXPECT_EQ(gRobotPrfMode, kPrfIdle);
    EXPECT_EQ(rec().m_EnableRequest, 0u) << "the drives' enable request is dropped while idle under the disable";

    // Taken before the new enable, so the count below sees only this check's success.
    const std::size_t succeeded = Count("run ERR_OTHER_ENBLE_sucess!!!!!!\r\n");
    gHandTeachFlag = 0;
    Cycle();
    EXPECT_EQ(rec().m_EnableRequest, 1u) << "the next enable asks the drives again";
    // Together with the cycle above this makes 51, the full length of the check.
    Cycle(50);
    EXPECT_FALSE(AlarmIsSet(105));
    EXPECT_EQ(gDriverAlarmFlag, 0);
    EXPECT_EQ(gRobotPrfMode, kPrfIdle);
    EXPECT_EQ(Count("run ERR_OTHER_ENBLE_sucess!!!!!!\r\n"), succeeded + 1);
  }
}

// The fault on drive index 2 is logged as Driver 3 with its code in hex and decimal. It sets alarm
// 100 and hand teaching, and logs the torque line once.
TEST_F(DriveCycle, FaultRaisesAlarmAndResetWaitsForDrive) {
  Start();
  Enable();
  sim->InjectFault(2, 0x7305);
  Cycle();
  EXPECT_TRUE(AlarmIsSet(100));
  EXPECT_EQ(gDriverAlarmFlag, 1);
  EXPECT_EQ(gHandTeachFlag, 1);
  EXPECT_TRUE(logged("MOVJ t0 0 t1 0 Driver 3 DRV_ALARM 5 ErrorCode:0x7305/29445\r\n"));
  EXPECT_EQ(Count("gDriverAlarm gMaxTorque 0.000 0.000 0.000 0.000\r\n"), 1u);

  // The reset request is held until the drive clears its fault.
  gDriverResetFlag = 1;
  // The first cycle raises ResetFlag and drops enable; the next, after the drive clears, lowers
  // ResetFlag and clears both flags.
  Cycle();
  EXPECT_EQ(rec().m_DriveCmd.ResetFlag, 1u);
  EXPECT_EQ(rec().m_EnableRequest, 0u);
  Cycle();
  EXPECT_EQ(rec().m_DriveCmd.ResetFlag, 0u);
  EXPECT_EQ(gDriverAlarmFlag, 0);
  EXPECT_EQ(gDriverResetFlag, 0);
  EXPECT_TRUE(logged("end clear servo alarm, axesGroup->m_DriveCmd.ResetFlag: 0\r\n"));
}

// Without gDriverResetFlag the fault stays latched and no reset word is written.
TEST_F(DriveCycle, FaultWithoutResetRequestStaysLatched) {
  Start();
  Enable();
  sim->InjectFault(0, 1);
  Cycle(5);
  EXPECT_EQ(gDriverAlarmFlag, 1);
  EXPECT_EQ(rec().m_DriveCmd.ResetFlag, 0u);
}

// A joint that stops being operational raises alarm 85 and halts the jog and the command queue.
TEST_F(DriveCycle, JointNotOperationalStopsMotionControl) {
  Start();
  Enable();
  sim->SetOperational(1, false);
  gRobotPrfMode = kPrfJogJoint;
  Cycle();
  EXPECT_TRUE(AlarmIsSet(85));
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
  EXPECT_EQ(gHandTeachFlag, 1);
  EXPECT_EQ(gSysParams.runQueuedCmd, 0);
}

// Safety inputs are re-applied every cycle, so the alarm-86 set line is logged once per cycle: 3
// over 3 cycles.
TEST_F(DriveCycle, SafetyInputsRaiseAlarmsEveryCycle) {
  Start();
  gEmergencyStop = 1;
  gSafeGuardStop = 1;
  Cycle(3);
  EXPECT_TRUE(AlarmIsSet(85));
  EXPECT_TRUE(AlarmIsSet(86));
  EXPECT_EQ(Count("AlarmSysSetBit(index=86,isOn=1) executed \r\n"), 3u);
}

// A single run raises the reset word on both channels and consumes the flag. After the drive takes
// it the count is 0 and the word is not raised again.
TEST_F(DriveCycle, EncoderResetWordsRaisedForOneCycle) {
  Start();
  sim->SetConveyorCount(0, 500);
  gEncoderResetFlag = 1;
  vantrel_run();
  EXPECT_EQ(rec().m_EncoderReset[0], 1u);
  EXPECT_EQ(rec().m_EncoderReset[1], 1u);
  EXPECT_EQ(gEncoderResetFlag, 0);
  Cycle();
  EXPECT_EQ(rec().m_EncoderReset[0], 0u) << "the drive took it";
  EXPECT_EQ(rec().m_EncoderCount[0], 0);
  vantrel_run();
  EXPECT_EQ(rec().m_EncoderReset[0], 0u) << "raised once only";
}

// Idle under hand teaching keeps the enable request for 100 cycles and drops it on cycle 101,
// logging the count.
TEST_F(DriveCycle, IdleUnderHandTeachingDropsEnableRequest) {
  Start();
  Enable();
  gHandTeachFlag = 1;
  Cycle(100);
  EXPECT_EQ(rec().m_EnableRequest, 1u);
  Cycle();
  EXPECT_EQ(rec().m_EnableRequest, 0u);
  EXPECT_TRUE(logged("stop disableCount 101\r\n"));
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
