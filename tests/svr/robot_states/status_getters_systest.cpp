// Brake, drag and robot-mode getters on a hand-made axes-group record, with
// the real core sub-process answering the kernel's stop status (at rest).
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "tests/harness/stdout_capture.h"
#include "tests/svr/support/core_rig.h"

using zelor::test::CoreRig;

namespace ZELOR_TEST_UNIT {

// Each test starts from a zeroed axes-group record and a zeroed data record, with the disabled
// word set to 1, after one getRobotMode call has already run inside SetUp.
class StatusGetters : public ::testing::Test {
 public:
  void SetUp() override {
    rig_.registerCore();
    std::memset(&ref_, 0, sizeof ref_);
    std::memset(&rec_, 0, sizeof rec_);
    robotMap::instance().storeWord(robot_map::kIsDisabled, 1);
    zelor::test::StdoutCapture quiet;  // the missing Lua sub-process, logged once
    // The first getRobotMode call is made here while stdout is captured, so the once-only log line
    // is swallowed and the tests' own calls all come after it.
    states_.getRobotMode(&ref_, &rec_);
  }
  // Writes the control words of joints 0 to 3 in that order; no other field of the record is
  // touched.
  void brakes(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    const std::uint32_t words[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k) ref_.m_Joints[k].m_ControlWord = words[k];
  }

  // Declared first, so the core rig is constructed before the RobotStates object and destroyed
  // after it.
  CoreRig rig_;
  RobotStates states_;
  alignas(8) AxesGroupRef ref_;
  RealTimeData_t rec_;
};

// Worked cases: a nonzero control word sets one brake bit per joint, joint 0 as 0x10, joint 1 as
// 0x08, joint 2 as 0x04 and joint 3 as 0x02, so four words of 1 give 0x1E and a lone 7 on joint 3
// gives 0x02; the drag byte is 1 only for group state 10, and 0 for 0, 9 and 11.
TEST_F(StatusGetters, BrakeAndDragBytesOfTheRecord) {
  const struct {
    std::uint32_t words[4];
    std::uint32_t groupState;
    std::uint8_t brake;
    std::uint8_t drag;
  } cases[] = {
      {{1, 1, 1, 1}, 0, 0x1E, 0}, {{0, 0, 0, 7}, 0, 0x02, 0}, {{1, 0, 0, 0}, 10, 0x10, 1},
      {{0, 5, 0, 0}, 9, 0x08, 0}, {{0, 0, 0, 0}, 11, 0x00, 0}, {{0, 0, 2, 0}, 10, 0x04, 1},
  };
  for (const auto& c : cases) {
    brakes(c.words[0], c.words[1], c.words[2], c.words[3]);
    ref_.m_Joints[0].m_GroupState = c.groupState;
    // The records are not reset between cases; each case overwrites all four control words and
    // joint 0's group state, so only those fields differ from one case to the next.
    states_.UpdateRtStatus(&ref_, &rec_);
    EXPECT_EQ(rec_.BrakeStatus, c.brake) << c.words[0] << c.words[1] << c.words[2] << c.words[3];
    EXPECT_EQ(rec_.DragStatus, c.drag) << c.groupState;
    EXPECT_EQ(rec_.RunningStatus, 0) << "the kernel is at rest";
    EXPECT_EQ(rec_.RobotType, 2);
  }
  // Without an axes-group record both getters return 0.
  EXPECT_EQ(states_.getBrakeStatus(nullptr), 0);
  EXPECT_EQ(states_.getDragStatus(nullptr), 0);
}

// The cases go from the highest-ranking condition down: an alarm gives 9 and sets the error word
// to 1, drag (group state 10) gives 6 over jog, jog alone gives 11, and only then do brake words,
// the disabled word and the queue and pause flags choose among 2, 4, 5 and 10.
TEST_F(StatusGetters, RobotModeFirstMatchWins) {
  const struct Case {
    const char* what;
    std::function<void(StatusGetters&)> set;
    int mode;
    std::int32_t isErr;
  } cases[] = {
      {"alarm over drag and jog",
       [](StatusGetters& t) {
         t.states_.SetAlarm(12);
         t.ref_.m_Joints[0].m_GroupState = 10;
         t.rec_.JogStatus = 1;
       },
       9, 1},
      {"alarm cleared, drag over jog",
       [](StatusGetters& t) {
         t.ref_.m_Joints[0].m_GroupState = 10;
         t.rec_.JogStatus = 1;
       },
       6, 0},
      {"jog", [](StatusGetters& t) { t.rec_.JogStatus = 1; }, 11, 0},
      {"enabled, a brake word 1, kernel stopped", [](StatusGetters& t) { t.brakes(0, 0, 1, 0); }, 2, 0},
      {"brake words other than 1", [](StatusGetters& t) { t.brakes(2, 0, 0, 3); }, 4, 0},
      {"enabled, the queue started",
       [](StatusGetters& t) {
         t.brakes(1, 1, 1, 1);
         t.rec_.RunQueuedCmd = 1;
         robotMap::instance().storeWord(robot_map::kIsDisabled, 0);
       },
       5, 0},
      // Enabled with a queue that stands: moves would wait, so it is no 5.
      {"enabled, the queue stopped",
       [](StatusGetters& t) { robotMap::instance().storeWord(robot_map::kIsDisabled, 0); }, 10, 0},
      {"enabled, the queue stopped, the script paused",
       [](StatusGetters& t) {
         robotMap::instance().storeWord(robot_map::kIsDisabled, 0);
         robotMap::instance().storeWord(robot_map::kScriptStatus, 2);
       },
       10, 0},
      // Continue() starts the queue and leaves the script word of Pause():
      // the queue runs, whatever the word says.
      {"enabled, the queue started again, the script word still paused",
       [](StatusGetters& t) {
         t.rec_.RunQueuedCmd = 1;
         robotMap::instance().storeWord(robot_map::kIsDisabled, 0);
         robotMap::instance().storeWord(robot_map::kScriptStatus, 2);
       },
       5, 0},
      {"enabled, a motion paused",
       [](StatusGetters& t) {
         t.rec_.PauseCmdFlag = 1;
         robotMap::instance().storeWord(robot_map::kIsDisabled, 0);
       },
       10, 0},
      {"paused and disabled, without a script, is no pause", [](StatusGetters& t) { t.rec_.PauseCmdFlag = 1; }, 4, 0},
  };
  // Every case starts from zeroed records, no alarm, the disabled word 1 and script status 0; the
  // error word is primed with 55 so the check below shows getRobotMode itself wrote 0 or 1.
  for (const Case& c : cases) {
    std::memset(&ref_, 0, sizeof ref_);
    std::memset(&rec_, 0, sizeof rec_);
    // Clearing the alarm here is what lets the second case reach drag after the first case set
    // alarm 12.
    states_.SetAlarm(0);
    robotMap::instance().storeWord(robot_map::kIsDisabled, 1);
    robotMap::instance().storeWord(robot_map::kIsErr, 55);
    robotMap::instance().storeWord(robot_map::kScriptStatus, 0);
    c.set(*this);
    EXPECT_EQ(states_.getRobotMode(&ref_, &rec_), c.mode) << c.what;
    EXPECT_EQ(robotMap::instance().loadWord(robot_map::kIsErr), c.isErr) << c.what;
  }
  robotMap::instance().storeWord(robot_map::kIsErr, 55);
  // With no axes-group record the mode is 1, and the error word keeps the 55 stored just before.
  EXPECT_EQ(states_.getRobotMode(nullptr, &rec_), 1);
  EXPECT_EQ(robotMap::instance().loadWord(robot_map::kIsErr), 55) << "no record: the word is left alone";
}

}  // namespace ZELOR_TEST_UNIT
