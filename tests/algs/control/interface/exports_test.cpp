// The C interface's exports that wrap kernel state, called in process.
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/run_data.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/interface/vantrel_interface.h"
#include "algs/src/control/interface/vision_intake.h"
#include "tests/algs/support/kernel_log_capture.h"

namespace ZELOR_TEST_UNIT {

// Each test starts and ends with the I/O images, both alarm arrays, the system parameters, the
// axis motion, the finish flag and the kernel queues cleared, so these globals set by one test do
// not reach the next.
class Exports : public KernelLogCapture {
 protected:
  void SetUp() override {
    KernelLogCapture::SetUp();
    reset();
  }
  void TearDown() override {
    reset();
    KernelLogCapture::TearDown();
  }
  static void reset() {
    std::memset(gPhyDIs, 0, sizeof gPhyDIs);
    std::memset(gPhyDOs, 0, sizeof gPhyDOs);
    std::memset(gAlarmSysState, 0, sizeof gAlarmSysState);
    std::memset(gAlarmSysStateBK, 0, sizeof gAlarmSysStateBK);
    gSysParams = tagSysParams{};
    gRobotAxisMove = {};
    gCmdFinishFlag = 0;
    InitKernelQueues();
  }
};

TEST_F(Exports, Version) {
  int v[3] = {-1, -1, -1};
  vantrel_get_version(&v[0], &v[1], &v[2]);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 3);
  EXPECT_EQ(v[2], 4);
}

TEST_F(Exports, ClearAlarmByIndex) {
  struct Case {
    unsigned index;
    int byte;
    std::uint8_t left;  // what remains of an all-ones byte
  };
  // An index selects byte index/8 and bit index%8. Index 85 is byte 10, bit 5, so 0xFF loses 0x20
  // and leaves 0xDF; index 255 leaves 0x7F in byte 31. Indices 256 and 0xFFFFFFFF lie past the 32
  // bytes and change nothing.
  for (const Case c : {Case{255, 31, 0x7F}, Case{0, 0, 0xFE}, Case{85, 10, 0xDF}, Case{256, -1, 0xFF},
                       Case{0xFFFFFFFFu, -1, 0xFF}}) {
    std::memset(gAlarmSysState, 0xFF, sizeof gAlarmSysState);
    vantrel_clear_alarm_by_index(c.index);
    std::uint8_t alarms[32];
    vantrel_get_alarms(alarms);
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(alarms[i], i == c.byte ? c.left : 0xFF) << "index " << c.index << " byte " << i;
    }
  }
}

TEST_F(Exports, ReadyStatus) {
  struct Case {
    const char* why;
    std::uint8_t runQueued;
    int alarm;  // -1 none
    std::uint8_t finished;
    std::uint8_t ready;
  };
  // Ready is 1 only with no queued execution, no alarm at index 8 or above, and the finish flag
  // set. Alarms 0 to 7 do not count.
  const Case cases[] = {
      {"idle", 0, -1, 1, 1},
      {"alarm 85", 0, 85, 1, 0},
      {"alarm 8", 0, 8, 1, 0},
      {"alarm 255", 0, 255, 1, 0},
      {"alarm below 8 alone", 0, 7, 1, 1},
      {"alarm 0", 0, 0, 1, 1},
      {"queued execution running", 1, -1, 1, 0},
      {"a motion not finished", 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    reset();
    gSysParams.runQueuedCmd = c.runQueued;
    if (c.alarm >= 0) AlarmSysSetBit(static_cast<unsigned>(c.alarm), true);
    gCmdFinishFlag = c.finished;
    lines().clear();
    // The 0xEE fill shows whether the export wrote a value.
    std::uint8_t ready = 0xEE;
    testing::internal::CaptureStdout();
    vantrel_get_ready_status(&ready);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ready, c.ready) << c.why;
    // Mirrors the rule that only alarms from index 8 upward count in the logged check value.
    const int alarmed = c.alarm >= 8 ? 1 : 0;
    // The status line leaves through the log callback: the host calls this
    // under its kernel-call lock, where nothing may write to a stream.
    EXPECT_EQ(out, "") << c.why;
    EXPECT_EQ(linesStartingWith("ready_status "),
              std::vector<std::string>{"ready_status " + std::to_string(c.ready) + " : gSysParams.runQueuedCmd" +
                                       std::to_string(c.runQueued) + ",AlarmSysCheckAll()" + std::to_string(alarmed) +
                                       ",gCmdFinishFlag" + std::to_string(c.finished) + ",gRobotPrfMode:0\r\n"})
        << c.why;
    // The newly set byte is logged once, by the first of the two checks.
    EXPECT_EQ(linesStartingWith("[ALARM]ID Occur:").size(), static_cast<std::size_t>(alarmed)) << c.why;
  }
}

TEST_F(Exports, ImagesKeepTheirBytes) {
  std::uint32_t words[16];
  std::vector<std::uint8_t> bytes(64);
  std::iota(bytes.begin(), bytes.end(), 1);
  std::memcpy(words, bytes.data(), 64);
  std::vector<std::uint8_t> modbus(900);
  for (std::size_t i = 0; i < modbus.size(); ++i) modbus[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // The 36 bytes between the 64-byte digital image and the Modbus image at 100 are filled, so the
  // checks below show that no copy touches them.
  std::memset(gPhyDIs + 64, 0xA5, 36);
  std::memset(gPhyDOs + 64, 0x5A, 36);

  // Sixteen words fill bytes 0 to 63, and the 900 Modbus bytes land at byte 100, so Modbus point 1
  // is byte 100.
  vantrel_update_di(words);
  vantrel_update_modbusdi(modbus.data());
  EXPECT_EQ(std::memcmp(gPhyDIs, bytes.data(), 64), 0);
  EXPECT_EQ(std::memcmp(gPhyDIs + 100, modbus.data(), 900), 0);
  EXPECT_EQ(gPhyDIs[100], modbus[0]) << "Modbus point 1 is byte 100";

  std::uint32_t back[16] = {};
  vantrel_get_di(back);
  EXPECT_EQ(std::memcmp(back, words, 64), 0);

  std::memcpy(gPhyDOs, bytes.data(), 64);
  std::memcpy(gPhyDOs + 100, modbus.data(), 900);
  std::uint32_t outWords[16] = {};
  std::vector<std::uint8_t> outModbus(900);
  // The output exports copy the same two regions back out of gPhyDOs.
  vantrel_update_do(outWords);
  vantrel_update_modbusdo(outModbus.data());
  EXPECT_EQ(std::memcmp(outWords, bytes.data(), 64), 0);
  EXPECT_EQ(outModbus, modbus);

  for (int i = 64; i < 100; ++i) {
    EXPECT_EQ(gPhyDIs[i], 0xA5) << "input byte " << i;
    EXPECT_EQ(gPhyDOs[i], 0x5A) << "output byte " << i;
  }
  void* di = nullptr;
  void* dout = nullptr;
  // The pointer exports hand out the arrays themselves, not copies.
  vantrel_get_di_ptr(&di);
  vantrel_get_do_ptr(&dout);
  EXPECT_EQ(di, static_cast<void*>(gPhyDIs));
  EXPECT_EQ(dout, static_cast<void*>(gPhyDOs));
}

TEST_F(Exports, PoseAndArmOrientation) {
  const double pose[8] = {400.25, -1.5, 35.0, 90.0, 10.0, -0.001, 80.0, 12.0};
  std::memcpy(reinterpret_cast<std::uint8_t*>(&gSysParams) + offsetof(tagSysParams, pose), pose, sizeof pose);
  float out[8];
  vantrel_get_pose(out);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], static_cast<float>(pose[i])) << i;
  int arm = -1;
  vantrel_get_armOrientation(&arm);
  EXPECT_EQ(arm, 0);
  // With the pose written, the arm reads 0; setting joint.j2 to 0.0 alone makes it read 1.
  gSysParams.joint.j2 = 0.0;
  vantrel_get_armOrientation(&arm);
  EXPECT_EQ(arm, 1);
}

TEST_F(Exports, CycleTimesNeedBothPointers) {
  gAlgsMaxTime = 1234;
  gAveAlgsTime = 56.5f;
  int maxUs = -1;
  float average = -1.0f;
  // A call with one null pointer leaves the other output untouched; only a call with both pointers
  // fills them.
  vantrel_get_AlgsTime(&maxUs, nullptr);
  vantrel_get_AlgsTime(nullptr, &average);
  EXPECT_EQ(maxUs, -1);
  EXPECT_EQ(average, -1.0f);
  vantrel_get_AlgsTime(&maxUs, &average);
  EXPECT_EQ(maxUs, 1234);
  EXPECT_EQ(average, 56.5f);
  // Clears the statistics set above.
  ResetTimeStatistics();
}

TEST_F(Exports, StepInAndStopStatus) {
  std::uint8_t stepIn = 0xEE;
  std::uint8_t stopped = 0xEE;
  gCmdFinishFlag = 1;
  vantrel_get_stepin_enable(&stepIn);
  vantrel_get_stop_status(&stopped);
  EXPECT_EQ(stepIn, 1);
  EXPECT_EQ(stopped, 1);

  // A value of -2e-5 on joint 4 counts as moving, while 9e-6 counts as stopped.
  gRobotAxisMove.nextVel[3] = -2e-5;
  vantrel_get_stop_status(&stopped);
  EXPECT_EQ(stopped, 0);
  gRobotAxisMove.nextVel[3] = 9e-6;
  vantrel_get_stop_status(&stopped);
  EXPECT_EQ(stopped, 1);

  const std::uint8_t entry[2048] = {};
  // One queued 2048-byte entry is enough to refuse step-in, and so is an unfinished motion once
  // the queue is reinitialised.
  RingBufferEnqueue(&gPackedCmdQueue, entry);
  vantrel_get_stepin_enable(&stepIn);
  EXPECT_EQ(stepIn, 0) << "a queued command waits";
  InitKernelQueues();
  gCmdFinishFlag = 0;
  vantrel_get_stepin_enable(&stepIn);
  EXPECT_EQ(stepIn, 0) << "a motion runs";
}

TEST_F(Exports, RunDataIsCopiedWhole) {
  gAlgsRunData = {};
  gAlgsRunData.cmdJointPos[0] = 12.5;
  gAlgsRunData.jogging = 2;
  std::uint8_t out[960];
  // The 0xCC prefill shows that all 960 bytes were written from gAlgsRunData.
  std::memset(out, 0xCC, sizeof out);
  vantrel_get_run_data(out);
  EXPECT_EQ(std::memcmp(out, &gAlgsRunData, sizeof out), 0);
  gAlgsRunData = {};
}

TEST_F(Exports, NullVisionTextOnlyLogs) {
  pixelPointXY[0].x = 42.0f;
  // A null pointer only logs one line and leaves pixelPointXY unchanged.
  vantrel_recv_visiondata(nullptr);
  EXPECT_EQ(lines(), std::vector<std::string>{"pVisiondata == NULL!!!\r\n"});
  EXPECT_EQ(pixelPointXY[0].x, 42.0f);
  pixelPointXY[0] = {};
}

}  // namespace ZELOR_TEST_UNIT
