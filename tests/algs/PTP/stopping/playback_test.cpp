// The playback: dispatch by motion type, the pause turned into a stop or
// dropped by class, phase, blend and source, and the excitation entries.
#include <cmath>
#include <functional>
#include <string>

#include "algs/src/Dynamics/excitation.h"
#include "algs/src/PTP/planners/shared/excit_plan.h"
#include "tests/algs/PTP/stopping/stop_fixture.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Each case's expected result after one PlayBack call: a smooth or path stop is started; the pause
// is cleared while the move runs on; or the pause is kept because a blend is still counting.
enum class Outcome { kSmoothStop, kPathStop, kDropped, kWaits };

// These are all the pause lines the cases check. A case expects its own log line exactly once and
// every other line zero times, so a case with a null log expects none of them.
const char* const kPauseLines[] = {
    "MOVJ pause stop \r\n",      "MOVL trans pause stop \r\n", "MOVC trans pause stop \r\n",
    "MOVL main pause stop \r\n", "MOVC main pause stop \r\n",  "pause stop:gPeriodCount1 > 0  \r\n",
};

// Entry planners for the dispatch tests. Each one first stands the arm at a fixed start, so every
// case begins from the same pose.
class Playback : public Stops {
 public:
  // Entries of each class, planned by the real planners.
  void PlanJointMove() {
    StandAt({10, 60, -20, 0});
    ASSERT_TRUE(PlanPTP(4, {40, 30, -20, 10}));
  }
  void PlanJump() {
    // Plans the same joint move as PlanJointMove, but with mode 3 and a z target of -30.
    StandAt({10, 60, -20, 0});
    ASSERT_TRUE(PlanPTP(3, {40, 30, -30, 10}));
  }
  void PlanLine(std::uint8_t mode) {
    StandAtPose({300, 0, -50, 0});
    // Mode 5 solves the end pose to joints, so modes 2 and 5 both run from (300, 0, -50) towards
    // (300, 120, -50).
    if (mode == 5) {
      JointTheta q{};
      const tagToolParams tool{};
      const WCSPosition end{300, 120, -50, 0};
      ASSERT_EQ(InverseCalBase(&end, true, &q, kCheckSingularity, &tool), kKinOk);
      ASSERT_TRUE(PlanPTP(5, {q.j1, q.j2, q.j3, q.j4}));
    } else {
      ASSERT_TRUE(PlanPTP(2, {300, 120, -50, 0}));
    }
  }
  void PlanArcMove() {
    StandAtPose({300, 0, -50, 0});
    ASSERT_TRUE(PlanArc({250, 50, -50, 0}, {200, 0, -50, 0}));
  }
  void PlanCircleMove() {
    StandAtPose({300, 0, -50, 0});
    // Same mid and end points as the arc; the extra argument 1 goes to the circle planner.
    ASSERT_TRUE(PlanCircle({250, 50, -50, 0}, {200, 0, -50, 0}, 1));
  }

 protected:
  // First cycle count that lies in the entry's last phase once the run phase
  // has counted it.
  static std::uint32_t FinalPhaseCount() {
    const TrajPlanData& p = gPreDealData.trajPlan;
    // Worked example: with tTotal 1.0, tAcc 0.3 and a period of 0.004, ceil(0.7 / 0.004) + 1 gives
    // 176.
    return static_cast<std::uint32_t>(std::ceil((p.tTotal - p.tAcc) / gPeriodTime)) + 1;
  }
};

TEST_F(Playback, APauseBecomesTheStopOfItsClassOrIsDropped) {
  // The flags set the globals just before the pause. collision sets gCollisionPause, blend sets
  // gPeriodCount1 to 3, finalPhase moves gPeriodCount into the last phase, and trueMotion sets
  // gUsingTrueMotion.
  struct Case {
    const char* name;
    std::function<void(Playback*)> plan;
    bool collision;
    bool blend;
    bool finalPhase;
    bool trueMotion;
    Outcome outcome;
    const char* log;  // null: no pause line
  };
  auto joint = [](Playback* p) { p->PlanJointMove(); };
  auto jump = [](Playback* p) { p->PlanJump(); };
  auto line = [](Playback* p) { p->PlanLine(2); };
  auto line5 = [](Playback* p) { p->PlanLine(5); };
  auto arc = [](Playback* p) { p->PlanArcMove(); };
  auto circle = [](Playback* p) { p->PlanCircleMove(); };
  // Lines and arcs in their last phase drop the pause, unless true motion or a collision is set.
  // Circles drop it even with true motion, and log no pause line. Joint moves always stop
  // smoothly. A blend makes the pause wait, except under a collision, which gives a smooth stop
  // logged by the gPeriodCount1 line.
  const Case cases[] = {
      {"joint move", joint, false, false, false, false, Outcome::kSmoothStop, "MOVJ pause stop \r\n"},
      {"joint move, final phase", joint, false, false, true, false, Outcome::kSmoothStop, "MOVJ pause stop \r\n"},
      {"jump", jump, false, false, false, false, Outcome::kSmoothStop, "MOVJ pause stop \r\n"},
      {"joint move blending", joint, false, true, false, false, Outcome::kWaits, nullptr},
      {"line", line, false, false, false, false, Outcome::kPathStop, "MOVL main pause stop \r\n"},
      {"line to joints", line5, false, false, false, false, Outcome::kPathStop, "MOVL main pause stop \r\n"},
      {"line, final phase", line, false, false, true, false, Outcome::kDropped, "MOVL trans pause stop \r\n"},
      {"line, final phase, true motion", line, false, false, true, true, Outcome::kPathStop,
       "MOVL main pause stop \r\n"},
      {"line blending", line, false, true, false, false, Outcome::kWaits, nullptr},
      {"arc", arc, false, false, false, false, Outcome::kPathStop, "MOVC main pause stop \r\n"},
      {"arc, final phase", arc, false, false, true, false, Outcome::kDropped, "MOVC trans pause stop \r\n"},
      {"arc, final phase, true motion", arc, false, false, true, true, Outcome::kPathStop,
       "MOVC main pause stop \r\n"},
      {"circle", circle, false, false, false, false, Outcome::kPathStop, nullptr},
      {"circle, final phase", circle, false, false, true, false, Outcome::kDropped, nullptr},
      {"circle, final phase, true motion", circle, false, false, true, true, Outcome::kDropped, nullptr},
      {"circle blending", circle, false, true, false, false, Outcome::kWaits, nullptr},
      {"collision: joint move", joint, true, false, false, false, Outcome::kSmoothStop, "MOVJ pause stop \r\n"},
      {"collision: joint move blending", joint, true, true, false, false, Outcome::kSmoothStop,
       "pause stop:gPeriodCount1 > 0  \r\n"},
      {"collision: line blending", line, true, true, false, false, Outcome::kSmoothStop,
       "pause stop:gPeriodCount1 > 0  \r\n"},
      {"collision: line, final phase", line, true, false, true, false, Outcome::kPathStop,
       "MOVL main pause stop \r\n"},
      {"collision: arc, final phase", arc, true, false, true, false, Outcome::kPathStop, "MOVC main pause stop \r\n"},
      {"collision: circle, final phase", circle, true, false, true, false, Outcome::kPathStop, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All of this state is global, so each case resets the fixture before it plans.
    TearDown();
    SetUp();
    c.plan(this);
    Execute();
    // Ten cycles get the entry executing before the pause arrives.
    for (int k = 0; k < 10; ++k) Cycle();
    ASSERT_EQ(gRobotPrfMode, kPrfExecute);
    if (c.finalPhase) {
      gPeriodCount = FinalPhaseCount();
      // At least two periods must remain after the jump, so a dropped pause comes from the phase
      // rule and not from the move ending.
      ASSERT_LT((gPeriodCount + 2) * gPeriodTime, gPreDealData.trajPlan.tTotal) << "the move is still running";
    }
    const std::uint32_t blendCycles = c.blend ? 3 : 0;
    gPeriodCount1 = blendCycles;
    gCollisionPause = c.collision ? 1 : 0;
    gUsingTrueMotion = c.trueMotion ? 1 : 0;
    gPauseCmdFlag = 1;
    // Clearing the logs means logCount sees only what this PlayBack call writes.
    core.logs.clear();

    // A single direct call lets the flags be read right after the pause decision, before any
    // further cycle runs.
    PlayBack(&gPreDealData, nullptr);

    switch (c.outcome) {
      case Outcome::kSmoothStop:
      case Outcome::kPathStop:
        EXPECT_EQ(gRobotPrfMode, kPrfStop);
        EXPECT_EQ(gStopMode, c.outcome == Outcome::kSmoothStop ? kStopSmooth : kStopPath);
        EXPECT_EQ(gStopCmdPlanFlag, 0);
        EXPECT_EQ(gCmdFinishFlag, 1);
        EXPECT_EQ(gSysParams.runQueuedCmd, 0);
        EXPECT_EQ(gPeriodCount, 0u);
        EXPECT_EQ(gPeriodCount1, 0u);
        // The stop cases clear both period counters and the run flag, but keep gPauseCmdFlag set.
        EXPECT_EQ(gPauseCmdFlag, 1) << "kept for the stop's resume re-plan";
        break;
      case Outcome::kDropped:
        EXPECT_EQ(gRobotPrfMode, kPrfExecute);
        EXPECT_EQ(gPauseCmdFlag, 0);
        EXPECT_EQ(gSysParams.runQueuedCmd, 0);
        EXPECT_EQ(gCmdFinishFlag, 0) << "the move finishes";
        break;
      case Outcome::kWaits:
        EXPECT_EQ(gRobotPrfMode, kPrfExecute);
        EXPECT_EQ(gPauseCmdFlag, 1);
        EXPECT_EQ(gSysParams.runQueuedCmd, 1);
        // A waiting pause leaves the blend counter as it was set.
        EXPECT_EQ(gPeriodCount1, blendCycles);
        break;
    }
    for (const char* line : kPauseLines) {
      const bool expected = c.log != nullptr && std::string(c.log) == line;
      EXPECT_EQ(logCount(line), expected ? 1 : 0) << line;
    }
  }
}

TEST_F(Playback, AFinishedEntryRunsNothingAndDropsAPendingPause) {
  // With pause 0 or 1, the finished entry logs the flag's value and clears it. runQueuedCmd is
  // cleared only when a pause was pending. The unchanged nextPos shows that no set point was
  // written.
  for (std::uint8_t pause : {0, 1}) {
    SCOPED_TRACE(int(pause));
    core.logs.clear();
    gPreDealData = PreDealData{};
    gPreDealData.motionType = 1;
    gCmdFinishFlag = 1;
    gPauseCmdFlag = pause;
    gSysParams.runQueuedCmd = 1;
    gRobotPrfMode = kPrfExecute;
    gRobotAxisMove.nextPos[0] = 123.0;
    PlayBack(&gPreDealData, nullptr);
    EXPECT_TRUE(logged("PlayBack  gCmdFinishFlag == true  gPauseCmdFlag:" + std::to_string(pause) +
                       ", return !  \r\n"));
    EXPECT_EQ(gPauseCmdFlag, 0);
    EXPECT_EQ(gSysParams.runQueuedCmd, pause ? 0 : 1);
    EXPECT_EQ(gRobotPrfMode, kPrfExecute) << "nothing stops";
    EXPECT_EQ(gRobotAxisMove.nextPos[0], 123.0);
  }
}

TEST_F(Playback, AnUnknownMotionTypeRaisesItsAlarmAndFinishesTheEntry) {
  gPreDealData = PreDealData{};
  // Type 14 is refused with alarm 25 and finishes the entry. The pending pause then starts no
  // stop.
  gPreDealData.motionType = 14;
  gCmdFinishFlag = 0;
  gPauseCmdFlag = 1;
  gRobotPrfMode = kPrfExecute;
  PlayBack(&gPreDealData, nullptr);
  EXPECT_TRUE(AlarmIsSet(25));
  EXPECT_TRUE(logged("PlayBack type:14"));
  EXPECT_EQ(gCmdFinishFlag, 1);
  EXPECT_EQ(gRobotPrfMode, kPrfExecute) << "no pause handling after the refusal";
}

TEST_F(Playback, TypeNineRunsNothingButIsPausedLikeAJointMove) {
  gPreDealData = PreDealData{};
  gPreDealData.motionType = 9;
  gCmdFinishFlag = 0;
  gRobotPrfMode = kPrfExecute;
  gRobotAxisMove.nextPos[0] = 5.0;
  // The first call writes no set point and does not finish the entry. The second call, with a
  // pause set, starts a smooth stop and logs it as a joint move.
  PlayBack(&gPreDealData, nullptr);
  EXPECT_EQ(gRobotAxisMove.nextPos[0], 5.0);
  EXPECT_EQ(gCmdFinishFlag, 0);
  gPauseCmdFlag = 1;
  PlayBack(&gPreDealData, nullptr);
  EXPECT_EQ(gStopMode, kStopSmooth);
  EXPECT_TRUE(logged("MOVJ pause stop \r\n"));
}

TEST_F(Playback, ArmExcitationRunsItsOneSecondSegment) {
  PackedBaseCmd cmd{};
  cmd.type = kPackedExcit;
  // The excitation record carries 1 as its first value and is copied into the packed body at its
  // field's offset.
  const tagExcitCmd record{{1, 0, 0, 0, 0, 0}};
  std::memcpy(cmd.body.bytes + offsetof(PackedExcitBody, cmd), &record, sizeof record);
  // The entry is reset to a zeroed value on each run, so nothing carries over into it.
  static PreDealData entry;
  entry = PreDealData{};
  ExcitPreDeal(&cmd, &entry);
  entry.motionType = 12;
  // resetQ runs before and after the test, so it starts from and leaves the same reset state.
  resetQ();
  gPreDealData = entry;
  gCmdFinishFlag = 0;
  gRobotPrfMode = kPrfExecute;
  for (int cycle = 1; cycle <= 250; ++cycle) {
    SCOPED_TRACE(cycle);
    Cycle();
    EXPECT_EQ(gRobotAxisMove.nextPos[2], 100.0);
    EXPECT_EQ(gRobotAxisMove.nextPos[3], 0.0);
    if (cycle == 125) {
      // At the middle cycle, joint 0 stands at half its final value. Joints 2 and 3 are held at
      // 100 and 0 throughout.
      EXPECT_NEAR(gRobotAxisMove.nextPos[0], 28.64788818359375, 1e-4);
    }
    if (cycle < 250) {
      // Only the 250th cycle may finish the entry.
      ASSERT_EQ(gCmdFinishFlag, 0);
    }
  }
  EXPECT_NEAR(gRobotAxisMove.nextPos[0], 57.2957763671875, 1e-4);
  EXPECT_EQ(gCmdFinishFlag, 1);
  resetQ();
}

TEST_F(Playback, VerticalExcitationTakesTheThreeValues) {
  PackedBaseCmd cmd{};
  cmd.type = kPackedExcitZ;
  const tagExcitCmdZ record{{20, 0, 0}};
  std::memcpy(cmd.body.bytes + offsetof(PackedExcitZBody, cmd), &record, sizeof record);
  static PreDealData entry;
  entry = PreDealData{};
  // The vertical record's first value, 20, ends up as joint 2's set point within 300 cycles, while
  // joint 0 stays at 0.
  ExcitZPreDeal(&cmd, &entry);
  entry.motionType = 13;
  resetQ();
  gPreDealData = entry;
  gCmdFinishFlag = 0;
  gRobotPrfMode = kPrfExecute;
  RunEntry(300);
  EXPECT_EQ(gCmdFinishFlag, 1);
  EXPECT_NEAR(gRobotAxisMove.nextPos[2], 20.0, 1e-4);
  EXPECT_EQ(gRobotAxisMove.nextPos[0], 0.0);
  resetQ();
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
