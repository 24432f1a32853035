// The intake: the continuous-path wait, the per-call limit, the previous
// motion, failures and frame changes in the look-ahead.
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/algs/PTP/pipeline/pipeline_fixture.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using IntakeTest = QueuedPipeline;

// Calls count from 1, and taken is the first call after which the packed queue is empty.
// Transition 50 waits 75 calls (300 ms at 4 ms a call) and goes in call 76. A second line pushed
// before call 10 lets both go in that call.
TEST_F(IntakeTest, ALoneBlendingMoveWaitsUpTo300msOrUntilASecondMoveArrives) {
  struct Case {
    const char* name;
    unsigned char transition;
    int secondAtCall;  // 0: no second move
    int takenAtCall;
  };
  const Case cases[] = {
      {"transition 0 goes at once", 0, 0, 1},
      {"transition 50 waits 75 calls", 50, 0, 76},
      {"a second move ends the wait", 50, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    core.logs.clear();
    // Set before the line is queued, so the move carries this transition.
    setTransition(c.transition);
    line(300, 100, -50);
    int taken = 0;
    for (int call = 1; call <= 100 && taken == 0; ++call) {
      if (call == c.secondAtCall) line(250, 100, -50);
      cycle(false);
      if (packedCount() == 0) taken = call;
    }
    EXPECT_EQ(taken, c.takenAtCall);
  }
}

// Only two moves are taken per call, so three lines leave one packed. With five outputs between
// two moves all seven are taken, and six stay planned because the first entry is already in
// execution.
TEST_F(IntakeTest, AtMostTwoCountedEntriesPerCallWhileOutputsPassFreely) {
  // A third move waits for the next call.
  line(300, 100, -50);
  line(250, 100, -50);
  line(250, 50, -50);
  cycle(false);
  EXPECT_EQ(packedCount(), 1u) << "two moves taken in the first call";
  cycle(false);
  EXPECT_EQ(packedCount(), 0u);

  // Outputs between two moves do not count.
  TearDown();
  SetUp();
  line(300, 100, -50);
  for (int i = 0; i < 5; ++i) push(output(10 + i, 1));
  line(250, 100, -50);
  cycle(false);
  EXPECT_EQ(packedCount(), 0u) << "two moves and five outputs in one call";
  EXPECT_EQ(plannedCount(), 6u) << "the first entry is in execution";
}

TEST_F(IntakeTest, LogsEachTakenCommandWithItsIndexMinusOne) {
  const std::uint64_t index = line(300, 100, -50);
  cycle(false);
  char text[128];
  // Built with the same format, type 2 and index - 1, so the logged line must match byte for byte.
  std::snprintf(text, sizeof text, "packedcmd type %d; queuedCmdIndex:%llu \r\n", 2,
                static_cast<unsigned long long>(index - 1));
  EXPECT_EQ(logCount(text), 1);
}

// Ring entries for the search, from the head; the new move follows them.
struct Planned {
  // Only these two fields are filled; every other field of the ring entry stays zero.
  std::uint32_t type;
  std::uint32_t motionType;
};

// The search runs back from the newest ring entry and steps over outputs, groups, user frames and
// tool changes. A wait, jump modes 0 and 3, or joint modes 4, 6 and 8 end it with nothing. A line,
// a mode-1 joint move, an arc or a circle is returned.
TEST_F(IntakeTest, PreviousMotionIsTheLastJointOrLinearMoveOrArcNotBehindAWait) {
  struct Case {
    const char* name;
    std::vector<Planned> ring;
    int expected;  // ring position, -1 none
  };
  const Case cases[] = {
      {"a line", {{2, 2}}, 0},
      {"a joint move of mode 1", {{2, 1}}, 0},
      {"a wait between", {{2, 2}, {6, 0}}, -1},
      {"an output between", {{2, 2}, {8, 0}}, 0},
      {"a tool change between", {{2, 1}, {19, 0}}, 0},
      {"a user frame and a group between", {{2, 2}, {18, 0}, {17, 0}}, 0},
      {"a jump", {{2, 2}, {2, 0}}, -1},
      {"a jump of mode 3", {{2, 2}, {2, 3}}, -1},
      {"a joint move of mode 4", {{2, 2}, {2, 4}}, -1},
      {"a joint move of mode 6", {{2, 2}, {2, 6}}, -1},
      {"a joint move of mode 8", {{2, 2}, {2, 8}}, -1},
      {"an arc", {{2, 1}, {4, 10}}, 1},
      {"a circle", {{5, 11}, {8, 0}}, 0},
      {"nothing but outputs", {{8, 0}, {17, 0}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RingBufferClear(&gPreDealDataQueue);
    for (const Planned& p : c.ring) {
      PreDealData e{};
      e.type = p.type;
      e.motionType = p.motionType;
      RingBufferEnqueue(&gPreDealDataQueue, &e);
    }
    PreDealData* found = nullptr;
    SearchLastMotionPreDealData(&gPreDealDataQueue, &found);
    EXPECT_EQ(found, c.expected < 0 ? nullptr : &planned(static_cast<std::uint32_t>(c.expected)));
  }
}

// With gbModifySpeedRatio set, the search starts one below guiStartID: from 2 it passes the output
// at 1 and finds the line at 0. Start 0 yields position 0 itself. Below 1, an output leads on to
// gPreDealData, while a wait gives null.
TEST_F(IntakeTest, InAReplanPassTheSearchStartsBelowTheEntryBeingPlanned) {
  struct Case {
    const char* name;
    std::vector<Planned> ring;
    std::uint32_t startId;
    // A function, so planned() and &gPreDealData are evaluated after each case fills the ring;
    // captureless lambdas convert to it.
    PreDealData* (*expected)();
  };
  const Case cases[] = {
      {"below position 2", {{2, 2}, {8, 0}, {2, 1}}, 2, [] { return &planned(0); }},
      {"position 0 looks at its own copy", {{4, 10}, {2, 1}}, 0, [] { return &planned(0); }},
      {"an output at position 0 gives the entry in execution", {{8, 0}, {2, 1}}, 1,
       [] { return &gPreDealData; }},
      {"a wait at position 0 gives nothing", {{6, 0}, {2, 1}}, 1, []() -> PreDealData* { return nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RingBufferClear(&gPreDealDataQueue);
    for (const Planned& p : c.ring) {
      PreDealData e{};
      e.type = p.type;
      e.motionType = p.motionType;
      RingBufferEnqueue(&gPreDealDataQueue, &e);
    }
    gbModifySpeedRatio = 1;
    guiStartID = c.startId;
    PreDealData* found = nullptr;
    SearchLastMotionPreDealData(&gPreDealDataQueue, &found);
    EXPECT_EQ(found, c.expected());
  }
}

TEST_F(IntakeTest, AWaitBetweenTwoMovesMakesTheSecondPlanFromRest) {
  // Through the intake: the second move's look-up of its previous motion
  // decides whether the planner may lower the first's blend time.
  setTransition(50);
  line(300, 100, -50);
  wait(10);
  line(250, 100, -50);
  cycle(false);
  ASSERT_EQ(plannedCount(), 2u);
  // Ring position 1's blend time after the first call must be the same after the second call takes
  // the move behind the wait.
  const double blendAlone = planned(1).blendTime;
  cycle(false);
  EXPECT_EQ(planned(1).blendTime, blendAlone) << "the entry before the wait is left alone";
}

// ptpMode 10 raises alarm 25, is logged, stops the queue and never reaches the ring.
TEST_F(IntakeTest, UnknownPtpModeRaisesAlarm25AndStopsTheQueue) {
  PackedBaseCmd bad{};
  bad.type = kPackedPTP;
  bad.body.ptp.cmd.ptpMode = 10;
  push(bad);
  cycle(false);
  EXPECT_TRUE(AlarmIsSet(25));
  EXPECT_TRUE(logged("PreDealPTPCmd type:10 \r\n"));
  EXPECT_EQ(gSysParams.runQueuedCmd, 0);
  EXPECT_EQ(plannedCount(), 0u) << "the entry is dropped";
}

TEST_F(IntakeTest, TheFailingCallDropsWhatFollowsUpToTheCountedLimit) {
  PackedBaseCmd bad{};
  bad.type = kPackedPTP;
  bad.body.ptp.cmd.ptpMode = 10;
  push(bad);
  push(output(1, 1));
  line(300, 100, -50);
  push(output(2, 1));
  const std::uint64_t last = line(250, 100, -50);
  cycle(false);
  // Two remain, so three were taken: the bad command and the first line fill the counted limit of
  // two, and the output between them passes freely. All three are dropped.
  EXPECT_EQ(packedCount(), 2u) << "the first output and the first move are taken and dropped";
  EXPECT_EQ(plannedCount(), 0u);
  EXPECT_EQ(entryType(0), static_cast<std::uint32_t>(kPackedIODO));
  EXPECT_EQ(entryIndex(1), last);
  cycle(false);
  EXPECT_EQ(packedCount(), 2u) << "nothing is taken once the queue has stopped";
}

TEST_F(IntakeTest, OnlyAlarmsFrom8UpStopTheIntake) {
  AlarmSysSetBit(3, true);
  line(300, 100, -50);
  cycle(false);
  EXPECT_EQ(gSysParams.runQueuedCmd, 1) << "alarm 3 lies in byte 0";
  EXPECT_EQ(packedCount(), 0u);

  // Alarm 3 left the queue running; with alarm 8 added, the next call stops the queue and logs the
  // alarm once for both commands checked.
  AlarmSysSetBit(8, true);
  line(250, 100, -50);
  push(output(3, 1));
  cycle(false);
  EXPECT_EQ(gSysParams.runQueuedCmd, 0);
  EXPECT_EQ(logCount("[ALARM]ID Occur:1\r\n"), 1) << "logged once although two commands were checked";
}

// From the start pose (300, 0, -50, 0), a tool offset of 10 in x gives x 310. A frame turned 90
// degrees maps (300, 0) to (0, -300) and r to -90, and a frame moved by (100, 0, 10) gives (200,
// 0, -60).
TEST_F(IntakeTest, FrameChangesCarryTheLookAheadPoseIntoTheNewFrame) {
  struct Case {
    const char* name;
    std::uint32_t type;
    float x, y, z, r;
    WCSPosition expected;
  };
  const Case cases[] = {
      {"tool (10, 0, 0, 0)", kPackedToolParams, 10, 0, 0, 0, {310, 0, -50, 0}},
      {"user frame rotated by 90 degrees", kPackedLocalParams, 0, 0, 0, 90, {0, -300, -50, -90}},
      {"user frame moved by (100, 0, 10)", kPackedLocalParams, 100, 0, 10, 0, {200, 0, -60, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    core.logs.clear();
    push(frame(c.type, c.x, c.y, c.z, c.r));
    // Without the motion step only the intake acts, so gPreDealPos reflects the frame change
    // alone.
    cycle(false);
    EXPECT_NEAR(gPreDealPos.pose.x, c.expected.x, 1e-3);
    EXPECT_NEAR(gPreDealPos.pose.y, c.expected.y, 1e-3);
    EXPECT_NEAR(gPreDealPos.pose.z, c.expected.z, 1e-3);
    EXPECT_NEAR(gPreDealPos.pose.r, c.expected.r, 1e-3);
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
