// Queued moves, a jog and its emergency stop running on the simulated
// drive: targets reached, run data matching the record, torque
// feed-forward, and the host's own fields never written.

#include <gtest/gtest.h>

#include <cmath>

#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/run_data.h"
#include "tests/algs/control/cycle/moving_program.h"
#include "utils/json/parameter_globals.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Start runs but Enable does not, so each test decides how the drives come up. Each test builds
// its own FixedCore and MovingProgram, which send packets through the fixed table and step the
// simulator and the kernel together.
class MovingScenario : public CycleRig {
 protected:
  void SetUp() override {
    CycleRig::SetUp();
    Start();
  }
  // Only bits 8 to 255 are scanned. A bit set below 8 leaves AnyAlarm false, so these tests cannot
  // see such an alarm.
  bool AnyAlarm() const {
    for (int i = 8; i < 256; ++i) {
      if (AlarmIsSet(static_cast<unsigned>(i))) return true;
    }
    return false;
  }
};

// Two moves share the queue: a joint move waited out by a cycle count, then a pose move waited out
// by RunQueue. Each move must end where it was aimed.
TEST_F(MovingScenario, QueuedJointAndLinearMovesReachTheirTargets) {
  FixedCore fixed;
  MovingProgram program(*sim, fixed);
  program.Enable();
  ASSERT_EQ(gRobotEnableFlag, 1);
  program.StartQueue();
  ASSERT_EQ(gSysParams.runQueuedCmd, 1);

  const JointTheta a{20.0, 70.0, 80.0, 10.0};
  program.Post(PtpPacket(4, 20.0f, 70.0f, 80.0f, 10.0f));
  bool agree = true;
  // Having `agree` in the loop condition stops the loop at the first cycle that differs. Nothing
  // waits for the queue to empty here; the 1e-6 position checks below are what show that 600
  // cycles were enough.
  for (int i = 0; i < 600 && agree; ++i) {
    program.Cycle();
    for (int j = 0; j < 4; ++j) {
      // The comparison is exact. Run data that is recomputed, rather than copied from the record's
      // set position and the next speed, fails as soon as it rounds differently.
      agree = agree && gAlgsRunData.cmdJointPos[j] == joint(j).m_NewSetValues.m_Position &&
              gAlgsRunData.cmdJointVel[j] == gRobotAxisMove.nextVel[j];
    }
  }
  EXPECT_TRUE(agree) << "run data 0 and 48 follow the record's set positions and the speeds";
  EXPECT_FALSE(AnyAlarm());
  EXPECT_NEAR(joint(0).m_ActPosition, a.j1, 1e-6);
  EXPECT_NEAR(joint(1).m_ActPosition, a.j2, 1e-6);
  EXPECT_NEAR(joint(2).m_ActPosition, a.j3, 1e-6);
  EXPECT_NEAR(joint(3).m_ActPosition, a.j4, 1e-6);

  // The pose target is the forward kinematics of known joints, so it is reachable. It is posted in
  // mode 2 as floats, which is why the target is cast to float again before the 1e-3 comparisons.
  const WCSPosition target = PoseOf({-10.0, 100.0, 120.0, -20.0});
  program.Post(PtpPacket(2, static_cast<float>(target.x), static_cast<float>(target.y),
                         static_cast<float>(target.z), static_cast<float>(target.r)));
  const bool ran = program.RunQueue(1000);
  ASSERT_TRUE(ran);
  EXPECT_FALSE(AnyAlarm());
  const JointTheta actual{joint(0).m_ActPosition, joint(1).m_ActPosition, joint(2).m_ActPosition,
                          joint(3).m_ActPosition};
  // The reached pose comes from the same ForwardCal on the actual joints. Only x, y and z are
  // compared; r is not checked.
  const WCSPosition reached = PoseOf(actual);
  EXPECT_NEAR(reached.x, static_cast<float>(target.x), 1e-3);
  EXPECT_NEAR(reached.y, static_cast<float>(target.y), 1e-3);
  EXPECT_NEAR(reached.z, static_cast<float>(target.z), 1e-3);
}

// A client that enables the drives and at once runs a move or a jog: the
// move waits for the enable check, and the check's end (51 cycles after the
// enable) ends neither.
TEST_F(MovingScenario, MoveQueuedDuringTheEnableCheckWaitsForItThenRunsToItsTarget) {
  FixedCore fixed;
  MovingProgram program(*sim, fixed);
  // Clearing hand-teach and running a single cycle enters the enable check without
  // MovingProgram::Enable's 52 cycles. The queue is then started and the move posted while the
  // check still runs.
  gHandTeachFlag = 0;
  program.Cycle();
  ASSERT_EQ(gRobotPrfMode, kPrfEnableCheck);
  program.StartQueue();
  ASSERT_EQ(gSysParams.runQueuedCmd, 1);

  const JointTheta a{20.0, 70.0, 80.0, 10.0};
  const double start = joint(0).m_ActPosition;
  program.Post(PtpPacket(4, 20.0f, 70.0f, 80.0f, 10.0f));
  // Three cycles later the mode is still the enable check, gCmdFinishFlag is still 1 and joint 1
  // has not moved, so the move is held rather than dropped.
  program.Cycle(3);
  EXPECT_EQ(gRobotPrfMode, kPrfEnableCheck);
  EXPECT_EQ(gCmdFinishFlag, 1) << "the move has not begun";
  EXPECT_EQ(joint(0).m_ActPosition, start);
  ASSERT_TRUE(program.RunQueue(1000));
  program.Cycle(10);  // the drives settle on the last set point
  EXPECT_EQ(gRobotEnableFlag, 1);
  EXPECT_FALSE(AnyAlarm());
  EXPECT_NEAR(joint(0).m_ActPosition, a.j1, 1e-6);
  EXPECT_NEAR(joint(1).m_ActPosition, a.j2, 1e-6);
  EXPECT_NEAR(joint(2).m_ActPosition, a.j3, 1e-6);
  EXPECT_NEAR(joint(3).m_ActPosition, a.j4, 1e-6);
}

// The jog is posted at cycle 10 of the enable check. The following 60 cycles pass the check's end,
// and joint 1 must still be moving 5 cycles after that.
TEST_F(MovingScenario, JogBegunDuringTheEnableCheckOutlastsTheCheck) {
  FixedCore fixed;
  MovingProgram program(*sim, fixed);
  gHandTeachFlag = 0;
  program.Cycle(10);
  ASSERT_EQ(gRobotPrfMode, kPrfEnableCheck);
  const tagJOGCmd jog{1, 1};
  program.Post(Built([&](PluginBase& c) { return c.alloc_SetJOGCmd(&jog, 0); }));
  program.Cycle(60);
  EXPECT_EQ(gRobotEnableFlag, 1) << "the check has ended";
  EXPECT_EQ(gRobotPrfMode, kPrfJogJoint);
  const double before = joint(0).m_ActPosition;
  program.Cycle(5);
  EXPECT_GT(joint(0).m_ActPosition, before) << "joint 1 still jogs";
}

// Nonzero dynamic parameters and gTorqueFeedforward turn on model torques. Each cycle, the
// record's torque for every joint and the run data's aux must equal gRobotAxisMove.aux.
TEST_F(MovingScenario, TorqueFeedForwardReachesRecordAndRunData) {
  FixedCore fixed;
  MovingProgram program(*sim, fixed);
  program.Enable();
  program.StartQueue();
  // The model is global kernel state, so it is saved here and restored at the end. Only EXPECTs
  // precede the restore, so it always runs.
  const st_basicdynamicparams6 savedModel = m_st_basicdynamicparams6;
  m_st_basicdynamicparams6.ZZ1 = 0.5f;
  m_st_basicdynamicparams6.ZZ2 = 0.2f;
  m_st_basicdynamicparams6.M3 = 2.0f;
  m_st_basicdynamicparams6.FV1 = 0.1f;
  gTorqueFeedforward = 1;
  program.Post(PtpPacket(4, 30.0f, 60.0f, 50.0f, 0.0f));
  bool agree = true;
  bool nonZero = false;
  for (int i = 0; i < 300; ++i) {
    program.Cycle();
    for (int j = 0; j < 4; ++j) {
      agree = agree && joint(j).m_TorqueFeedForward == gRobotAxisMove.aux[j] &&
              gAlgsRunData.aux[j] == gRobotAxisMove.aux[j];
      // Only joints 1 to 3 count toward nonZero, because joint 4's aux is required to stay 0.0 on
      // every cycle.
      nonZero = nonZero || (j < 3 && gRobotAxisMove.aux[j] != 0.0);
    }
    EXPECT_EQ(gRobotAxisMove.aux[3], 0.0);
  }
  EXPECT_TRUE(agree);
  EXPECT_TRUE(nonZero) << "the model gives torques while moving";
  gTorqueFeedforward = 0;
  m_st_basicdynamicparams6 = savedModel;
  // One cycle after feed-forward is switched off, every joint's record torque must read 0 rather
  // than keep its last value.
  program.Cycle();
  for (int j = 0; j < 4; ++j) EXPECT_EQ(joint(j).m_TorqueFeedForward, 0.0);
}

TEST_F(MovingScenario, EmergencyStopFromJogRestsWithin25Cycles) {
  FixedCore fixed;
  // The jog speed of 10 is written to both the kernel parameters and the fixture block, and Reload
  // then applies the block.
  gSysParams.jogJointParams.velocity[0] = 10.0f;
  block.jogJoint.velocity[0] = 10.0f;
  Reload();
  MovingProgram program(*sim, fixed);
  program.Enable();
  const tagJOGCmd jog{1, 1};
  program.Post(Built([&](PluginBase& c) { return c.alloc_SetJOGCmd(&jog, 0); }));
  program.Cycle(80);
  ASSERT_EQ(gRobotPrfMode, kPrfJogJoint);
  // After 80 cycles joint 1 runs within 0.5 of its jog speed of 10, so the stop starts from full
  // speed.
  ASSERT_NEAR(gRobotAxisMove.nextVel[0], 10.0, 0.5);
  SetStopParams(kStopEmergency);
  int rest = -1;
  // `rest` is the number of cycles after the stop request until joint 1's next speed first drops
  // below 1e-5. It must land between 1 and 25, and one more cycle must leave the kernel idle.
  for (int n = 1; n <= 40 && rest < 0; ++n) {
    program.Cycle();
    if (std::fabs(gRobotAxisMove.nextVel[0]) < 1e-5) rest = n;
  }
  EXPECT_GT(rest, 0);
  EXPECT_LE(rest, 25);
  program.Cycle();
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);
}

TEST_F(MovingScenario, HostFieldsNeverWrittenAfterThousandCycles) {
  FixedCore fixed;
  MovingProgram program(*sim, fixed);
  sim->SetConveyorRamp(0, 50);
  program.Enable();
  program.StartQueue();
  program.QueueProgram();
  // cycles() already includes Enable's 52 cycles and StartQueue's single cycle. RunQueue gets the
  // remainder of 1000 and the next line tops the total up to exactly 1000. If RunQueue times out
  // its false is ignored, and the top-up is then zero cycles.
  program.RunQueue(1000 - static_cast<int>(program.cycles()));
  program.Cycle(static_cast<int>(1000 - program.cycles()));
  const AxesGroupRef& g = rec();
  for (const AxesGroupJoint& j : g.m_Joints) {
    EXPECT_EQ(j.m_ControlWord, 0u);
    EXPECT_EQ(j.m_EStopDecel, 0.0);
    EXPECT_EQ(j.m_Simulated, 0u);
    EXPECT_EQ(j.reserved0, 0u);
    for (std::uint32_t w : j.reserved1) EXPECT_EQ(w, 0u);
    // ASSERT stops at the first nonzero byte, so a single write does not produce one failure per
    // byte.
    for (std::uint8_t b : j.reserved2) ASSERT_EQ(b, 0);
  }
  EXPECT_EQ(g.m_CollisionWord, 0u);
  EXPECT_EQ(g.m_Signature, 0u);
  EXPECT_EQ(g.m_LightCode, 0);
  EXPECT_EQ(g.m_AppModeDone, 0u);
  for (std::uint8_t b : g.reserved0) EXPECT_EQ(b, 0);
  EXPECT_EQ(g.reserved1, 0u);
  for (std::uint8_t b : g.reserved2) ASSERT_EQ(b, 0);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
