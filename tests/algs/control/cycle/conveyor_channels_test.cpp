// Conveyor encoder channels in the cycle: camera trigger bursts and sensor
// captures on the simulated counts, and the channels set up without an
// output, input or resolution.

#include <gtest/gtest.h>

#include <algorithm>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "tests/algs/support/cycle_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

class ConveyorChannels : public CycleRig {
 protected:
  void SetUp() override {
    CycleRig::SetUp();
    Start();
    encoder[0].inUse = 1;
    gConveyor[0].encoderResolution = 10.0f;  // counts per mm
    sim->SetConveyorRamp(0, 100);            // 10 mm per cycle
    gRobotId = 1;
    // This robot's next object is taken: the cycle reads nothing from the bus.
    gNextCnvObject[0].available = 1;
  }
  // True only when every byte of both the output image and the input image is still zero, that is,
  // no channel wrote an output or latched an input.
  bool ImageUntouched() const {
    return std::all_of(std::begin(gPhyDOs), std::end(gPhyDOs), [](std::uint8_t b) { return b == 0; }) &&
           std::all_of(std::begin(gPhyDIs), std::end(gPhyDIs), [](std::uint8_t b) { return b == 0; });
  }
  // Objects queued in the first ring of channel 0.
  std::uint32_t RingCount() const { return gObjDataQueue[0][0].count; }
};

// Output 5 sits at index 4 of gPhyDOs. The loop stops on the first cycle that turns that output
// on. It keeps the travel in mm (position divided by counts per mm) from before and after that
// cycle, so the checks below can show the 50 mm distance was crossed inside that one cycle.
TEST_F(ConveyorChannels, CameraTriggerAtDistanceHeldTenCycles) {
  gConveyor[0].dataSource = 1;
  gConveyor[0].cameraTriggerOutput = 5;
  gConveyor[0].triggerDistance = 50.0f;
  int firstOn = -1;
  double travelAtTrigger = 0.0;
  double travelBefore = 0.0;
  for (int n = 1; n <= 40 && firstOn < 0; ++n) {
    travelBefore = gCurrentEncoder[0].position / gConveyor[0].encoderResolution;
    Cycle();
    if (gPhyDOs[4] == 1) {
      firstOn = n;
      travelAtTrigger = gCurrentEncoder[0].position / gConveyor[0].encoderResolution;
    }
  }
  ASSERT_GT(firstOn, 0);
  EXPECT_GE(travelAtTrigger, gConveyor[0].triggerDistance);
  EXPECT_LT(travelBefore, gConveyor[0].triggerDistance);
  // The capture value is the raw count at the trigger, not millimetres: travel times counts per
  // mm.
  EXPECT_DOUBLE_EQ(gCurrentEncoder[0].captureValue, travelAtTrigger * gConveyor[0].encoderResolution);
  // The triggering cycle plus these nine make ten cycles with the output on; the eleventh turns it
  // off.
  Cycle(9);
  EXPECT_EQ(gPhyDOs[4], 1) << "held for ten cycles";
  Cycle();
  EXPECT_EQ(gPhyDOs[4], 0);
  EXPECT_DOUBLE_EQ(gSensorState[0].lastCaptureValue, gCurrentEncoder[0].captureValue);
}

// Output 0 means no trigger output is set. Captures still advance, but nothing reaches the image,
// and the warning is logged once over all 40 cycles, not every cycle.
TEST_F(ConveyorChannels, CameraWithoutOutputTouchesNoImage) {
  gConveyor[0].dataSource = 1;
  gConveyor[0].cameraTriggerOutput = 0;
  gConveyor[0].triggerDistance = 20.0f;
  Cycle(40);
  EXPECT_TRUE(ImageUntouched());
  EXPECT_EQ(Count("conveyor 0: no camera trigger output set\r\n"), 1u);
  EXPECT_GT(gCurrentEncoder[0].captureValue, 0.0) << "capture values go on";
}

// Both a zero and a tiny resolution must be rejected. The sensor state and the log are reset on
// each pass so the capture count and the single warning belong to that resolution alone.
TEST_F(ConveyorChannels, CameraWithoutResolutionNeverTriggers) {
  for (float resolution : {0.0f, 1e-12f}) {
    gConveyor[0].dataSource = 1;
    gConveyor[0].cameraTriggerOutput = 5;
    gConveyor[0].triggerDistance = 20.0f;
    gConveyor[0].encoderResolution = resolution;
    gSensorState[0] = {};
    core.logs.clear();
    Cycle(60);
    EXPECT_EQ(gPhyDOs[4], 0);
    EXPECT_EQ(gSensorState[0].captureCount, 0u);
    EXPECT_EQ(std::count_if(core.logs.begin(), core.logs.end(),
                            [](const std::string& l) { return l.find("unusable, no camera trigger") != l.npos; }),
              1);
  }
}

TEST_F(ConveyorChannels, SensorHeldFiveCyclesCapturesOneObject) {
  struct Case {
    int held;
    std::uint32_t objects;
  };
  // A pulse held 4 cycles yields no object; one held 5 or 8 cycles yields exactly one.
  for (const Case c : {Case{4, 0}, Case{5, 1}, Case{8, 1}}) {
    gConveyor[0].dataSource = 0;
    gConveyor[0].sensorInput = 3;
    gConveyor[0].sensorRepeatDistance = 50.0f;
    RingBufferClear(&gObjDataQueue[0][0]);
    gSensorState[0] = {};
    Cycle(12);  // filter window full
    gPhyDIs[2] = 1;
    Cycle(c.held);
    gPhyDIs[2] = 0;
    Cycle(2);
    EXPECT_EQ(RingCount(), c.objects) << "held " << c.held;
    // A pulse too short to count is logged as a sensor drop.
    if (c.objects == 0) {
      EXPECT_TRUE(logged("sensor down \r\n"));
    }
    // Ten more cycles of travel end the check, so the next case starts with it idle.
    Cycle(10);
    EXPECT_EQ(gSensorState[0].checkStarted, 0) << "ended past the release distance";
  }
  EXPECT_TRUE(logged("sensor end \r\n"));
  MulRobotConveyor::ObjectData obj;
  // The ring stores raw records, so the first one is copied out bytewise before its fields are
  // read.
  std::memcpy(&obj, RingBufferAt(&gObjDataQueue[0][0], 0), sizeof obj);
  EXPECT_GT(obj.encCount, 0.0f);
  EXPECT_EQ(obj.x, 0.0f);
}

// Input 0 means no sensor input: nothing is read or queued, and the warning is logged once in 20
// cycles.
TEST_F(ConveyorChannels, SensorWithoutInputTouchesNoImage) {
  gConveyor[0].dataSource = 0;
  gConveyor[0].sensorInput = 0;
  Cycle(20);
  EXPECT_TRUE(ImageUntouched());
  EXPECT_EQ(Count("conveyor 0: no sensor input set\r\n"), 1u);
  EXPECT_EQ(RingCount(), 0u);
}

// With the channel not in use, the encoder is still filtered (position and velocity rise), but it
// never triggers an output and never logs the active message.
TEST_F(ConveyorChannels, InactiveChannelOnlyFilters) {
  encoder[0].inUse = 0;
  gConveyor[0].dataSource = 1;
  gConveyor[0].cameraTriggerOutput = 5;
  Cycle(30);
  EXPECT_EQ(gPhyDOs[4], 0);
  EXPECT_GT(gCurrentEncoder[0].position, 0.0);
  EXPECT_GT(gCurrentEncoder[0].velocity, 0.0);
  EXPECT_FALSE(logged("Encoder active: 0 \r\n"));
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
