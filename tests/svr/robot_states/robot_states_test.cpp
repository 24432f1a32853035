/*
 * Unit checks of RobotStates with no rig. The simulated-input image is tested first: a byte of the
 * host's input is replaced only at an index whose simulate mode is set, and indices outside 0..63
 * are refused. Then null records and unloaded e-stop values, which write nothing. Last, the
 * enable, error and run bytes copied into the PLC record, where mode word 1 sets PC mode.
 */
#include "svr/quillon/robot_states/robot_states.h"

#include <cstring>

#include <gtest/gtest.h>

#include "lib/common/protocol/axes_group_ref.h"
#include "lib/common/protocol/plc_status_record.h"

TEST(RobotStates, SimulatedInputReplacesTheHostsByteOnlyWhileItsModeIsSet) {
  RobotStates states;
  // Values are set for inputs 5 and 6, but a mode only for 5.
  states.SetSimulateIOInputStatus(5, 1);
  states.SetSimulateIOInputStatus(6, 1);
  states.SetIOInputSimulate(5, 1);
  std::uint8_t in[64] = {};
  in[7] = 1;
  // Only in[5] is overwritten. in[6] keeps 0 and the host's in[7] keeps 1.
  states.HandleSimulateIOInput(in);
  EXPECT_EQ(in[5], 1);
  EXPECT_EQ(in[6], 0) << "value without mode";
  EXPECT_EQ(in[7], 1) << "host input without mode";
  // With the mode cleared, in[5] stays as the host wrote it.
  states.SetIOInputSimulate(5, 0);
  in[5] = 0;
  states.HandleSimulateIOInput(in);
  EXPECT_EQ(in[5], 0);
}

TEST(RobotStates, IndicesOutsideTheImageAreRefused) {
  RobotStates states;
  // 64, -1 and 1000 lie outside 0..63 and leave no mode and no value behind.
  for (int bad : {64, -1, 1000}) {
    states.SetIOInputSimulate(bad, 1);
    states.SetSimulateIOInputStatus(bad, 1);
    EXPECT_EQ(states.GetIOInputMode(bad), 0) << bad;
  }
  std::uint8_t in[64] = {};
  states.HandleSimulateIOInput(in);
  for (std::uint8_t b : in) EXPECT_EQ(b, 0);
  // Index 63 is the last one accepted, and its mode is stored as given, here 3.
  states.SetIOInputSimulate(63, 3);
  EXPECT_EQ(states.GetIOInputMode(63), 3);
}

TEST(RobotStates, NullRecordsDoNothingAndUnloadedEStopValuesWriteNothing) {
  RobotStates states;
  states.UpdateStatus(nullptr);
  EXPECT_EQ(states.UpdateEStopAcc(nullptr), 0);
  alignas(8) static AxesGroupRef group;
  std::memset(&group, 0, sizeof group);
  group.m_Joints[2].m_EStopDecel = 7.0;
  // Nothing has been loaded, so the update returns 0 and the 7.0 stays.
  EXPECT_EQ(states.UpdateEStopAcc(&group), 0);
  EXPECT_EQ(group.m_Joints[2].m_EStopDecel, 7.0);
}

TEST(RobotStates, PlcRecordGetsTheStatusBytesAndModeOneSetsPcMode) {
  RobotStates states;
  states.UpdateEnableStatus(1);
  states.UpdateErrorStatus(2);
  states.UpdateRunStatus(3);
  static PlcStatusRecord record;
  std::memset(&record, 0, sizeof record);
  record.modeWord = 1;
  states.UpdateStatus(&record);
  EXPECT_EQ(record.enableStatus, 1);
  EXPECT_EQ(record.errorStatus, 2);
  EXPECT_EQ(record.runStatus, 3);
  EXPECT_EQ(states.GetPCMode(), 1);
  // Mode word 7 leaves the PC mode that word 1 already set.
  record.modeWord = 7;  // other values: nothing
  states.UpdateStatus(&record);
  EXPECT_EQ(states.GetPCMode(), 1);
  states.SetAlarm(5);
  // A nonzero alarm gives error status 1.
  EXPECT_EQ(states.GetErrorStatus(), 1);
  EXPECT_EQ(states.getRobotType(), 2);
}
