// The conveyor object query (15) through the mailbox.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "algs/src/common/kernel/conveyor_state.h"
#include "algs/src/common/kinematics/kinematics_constants.h"
#include "algs/src/control/command/conveyor_object_handlers.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/algs/support/kernel_commands.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr float kResolution = 20.0f;  // counts per mm
constexpr float kWindowStart = 100.0f;
constexpr float kWindowEnd = 400.0f;
// Encoder count stored as each placed object's capture point; travel() measures from it, so the
// pick-window limits are in mm past this count.
constexpr float kCapture = 5000.0f;

// Every test starts from zeroed conveyor tables, encoder positions, handed-over copy and output
// object, with all conveyors sharing one resolution, pick window and vision matrix.
class ConveyorObjectQuery : public KernelCommands {
 protected:
  void SetUp() override {
    KernelCommands::SetUp();
    std::memset(gConveyor, 0, sizeof gConveyor);
    std::memset(gCurrentEncoder, 0, sizeof gCurrentEncoder);
    std::memset(&gConveyor0, 0, sizeof gConveyor0);
    gOutObj = {};
    for (Conveyor& c : gConveyor) {
      c.encoderResolution = kResolution;
      c.workArea[0] = kWindowStart;
      c.workArea[1] = 250.0f;
      c.workArea[2] = kWindowEnd;
      c.imageWidth = 1280;
      c.imageHeight = 960;
      // Only entries 0, 3 and 4 are set: the camera case expects x = (x - [4]) * [0] and y = y *
      // [3], so 640, 480 become 300, 120.
      c.visionMatrix[0] = 0.5f;
      c.visionMatrix[3] = 0.25f;
      c.visionMatrix[4] = 40.0f;
    }
  }
  void TearDown() override {
    // The tables and encoders are zeroed again so no later suite sees these settings.
    std::memset(gConveyor, 0, sizeof gConveyor);
    std::memset(gCurrentEncoder, 0, sizeof gCurrentEncoder);
    KernelCommands::TearDown();
  }

  static void place(int conveyor, float x, float y, float r, std::uint8_t attribute) {
    // The object is captured at kCapture and the 1 marks it available; later checks read available
    // to see whether a query consumed it.
    gNextCnvObject[conveyor] = MulRobotConveyor::ObjectData{x, y, r, kCapture, attribute, 1, {0, 0}};
  }
  // Puts the conveyor's encoder `travel` mm past the capture.
  static void travel(int conveyor, double mm) {
    // Example: 200 mm at 20 counts per mm puts the encoder at 5000 + 4000 = 9000; a NaN resolution
    // makes the position NaN.
    gCurrentEncoder[conveyor].position = kCapture + mm * gConveyor[conveyor].encoderResolution;
  }

  Packet query(std::uint8_t conveyor, std::uint8_t ctrl = 0) {
    // The second byte, 0x5A, is a marker: the test for other trigger kinds sees it echoed back.
    const std::uint8_t request[2] = {conveyor, 0x5A};
    return exchange(makePacket(CommandId::GetCnvObject, ctrl, request, sizeof request));
  }

  static bool noObject(const Packet& reply) {
    static const std::uint8_t zeros[16] = {};
    // An empty answer is 16 parameter bytes, all zero; the length counts 2 bytes beyond the
    // parameters.
    return reply.length == 16 + 2 && std::memcmp(reply.params, zeros, sizeof zeros) == 0;
  }
};

// The window excludes its start and includes its end: 100 mm stays queued, 100.01 and 400 are
// handed over, 400.01 is dropped without a handover, and backward travel keeps the object.
TEST_F(ConveyorObjectQuery, PickWindowDecides) {
  struct Case {
    const char* why;
    double travel;
    bool handedOver;
    bool stays;
  };
  const Case cases[] = {
      {"before the window", 50.0, false, true},
      {"exactly at the window start", kWindowStart, false, true},
      {"just inside", kWindowStart + 0.01, true, false},
      {"at the window end", kWindowEnd, true, false},
      {"just past the window end", kWindowEnd + 0.01, false, false},
      {"travelled backwards", -20.0, false, true},
  };
  for (const Case& c : cases) {
    // Cleared each case so newObject shows only this case's handover.
    gOutObj = {};
    place(0, 12.5f, -3.0f, 30.0f, 7);
    travel(0, c.travel);
    const Packet reply = query(0);
    ASSERT_EQ(reply.length, 16 + 2) << c.why;
    EXPECT_EQ(reply.params[0], c.handedOver ? 1 : 0) << c.why;
    EXPECT_EQ(noObject(reply), !c.handedOver) << c.why;
    EXPECT_EQ(gNextCnvObject[0].available, c.stays ? 1 : 0) << c.why;
    EXPECT_EQ(gOutObj.newObject, c.handedOver ? 1 : 0) << c.why;
  }
}

TEST_F(ConveyorObjectQuery, SensorObjectHandedOverAsCaptured) {
  // Source 0 hands the raw captured values over; the channel value lets the later memcmp prove
  // gConveyor0 was copied from conveyor 0 rather than left zero.
  gConveyor[0].dataSource = 0;
  gConveyor[0].encoderChannel = 2;  // a field that marks the copy
  place(0, 12.5f, -3.0f, 30.0f, 7);
  travel(0, 200.0);
  // Set beforehand so the handover is seen to clear it.
  gOutObj.reached = 1;
  const Packet reply = query(0);
  const stConveyorObj got = replyRecord<stConveyorObj>(reply);
  EXPECT_EQ(got.objGetFlag, 1);
  EXPECT_EQ(got.attribute, 7);
  EXPECT_EQ(got.reserved[0], 0);
  EXPECT_EQ(got.reserved[1], 0);
  EXPECT_EQ(got.x, 12.5f);
  EXPECT_EQ(got.y, -3.0f);
  EXPECT_EQ(got.r, 30.0f);
  EXPECT_EQ(gOutObj.newObject, 1);
  EXPECT_EQ(gOutObj.reached, 0);
  EXPECT_EQ(gOutObj.captureCount, kCapture);
  EXPECT_EQ(gOutObj.pose[0], 12.5);
  EXPECT_EQ(gOutObj.pose[1], -3.0);
  // z comes back 0 and r is turned from degrees into radians.
  EXPECT_EQ(gOutObj.pose[2], 0.0);
  EXPECT_DOUBLE_EQ(gOutObj.pose[3], 30.0 / 180.0 * kKinPi);
  EXPECT_EQ(std::memcmp(&gConveyor0, &gConveyor[0], sizeof gConveyor0), 0);
  // The first query consumes the object, so an immediate second one finds nothing.
  EXPECT_TRUE(noObject(query(0))) << "a second query at once finds none";
}

TEST_F(ConveyorObjectQuery, CameraObjectIsCorrected) {
  // Source 1 marks camera data, corrected with the vision matrix; r is passed on unchanged.
  gConveyor[2].dataSource = 1;
  place(2, 640.0f, 480.0f, -45.0f, 3);
  travel(2, 150.0);
  const stConveyorObj got = replyRecord<stConveyorObj>(query(2));
  EXPECT_EQ(got.objGetFlag, 1);
  EXPECT_FLOAT_EQ(got.x, (640.0f - 40.0f) * 0.5f);
  EXPECT_FLOAT_EQ(got.y, 480.0f * 0.25f);
  EXPECT_EQ(got.r, -45.0f);
  EXPECT_DOUBLE_EQ(gOutObj.pose[0], 300.0);
  EXPECT_EQ(std::memcmp(&gConveyor0, &gConveyor[2], sizeof gConveyor0), 0);
}

TEST_F(ConveyorObjectQuery, OtherTriggerKindsEchoAndKeepTheObject) {
  // Any other source gets only the two request bytes echoed, and the object stays.
  gConveyor[0].dataSource = 2;
  place(0, 1, 2, 3, 4);
  travel(0, 200.0);
  const Packet reply = query(0);
  EXPECT_EQ(reply.length, 2 + 2);
  EXPECT_EQ(reply.params[0], 0);
  EXPECT_EQ(reply.params[1], 0x5A);
  EXPECT_EQ(gNextCnvObject[0].available, 1);
}

TEST_F(ConveyorObjectQuery, NothingToHandOver) {
  struct Case {
    const char* why;
    std::uint8_t conveyor;
    float resolution;
    bool placed;
  };
  const Case cases[] = {
      {"conveyor 1 never filled", 1, kResolution, false},
      {"conveyor 2 never filled", 2, kResolution, false},
      {"conveyor 3 does not exist", 3, kResolution, true},
      {"conveyor 255 does not exist", 255, kResolution, true},
      {"resolution 0", 0, 0.0f, true},
      {"resolution not a number", 0, NAN, true},
      {"resolution infinite", 0, INFINITY, true},
  };
  // Every case must answer with zeros, hand nothing over, keep a placed object and log a line; the
  // object always sits on conveyor 0, so the nonexistent indices query a conveyor that has none.
  for (const Case& c : cases) {
    InitKernelQueues();
    if (c.placed) place(0, 1, 2, 3, 4);
    gConveyor[0].encoderResolution = c.resolution;
    // Zero travel: with resolution 0 the encoder stays at the capture count, with NaN or infinity
    // it becomes NaN.
    travel(0, 0.0);
    gOutObj = {};
    core.logs.clear();
    const Packet reply = query(c.conveyor);
    EXPECT_TRUE(noObject(reply)) << c.why;
    EXPECT_EQ(gOutObj.newObject, 0) << c.why;
    if (c.placed) {
      EXPECT_EQ(gNextCnvObject[0].available, 1) << c.why << ": the object stays";
    }
    EXPECT_FALSE(core.logs.empty()) << c.why;
  }
}

TEST_F(ConveyorObjectQuery, QueuedBitRunsAndRepliesTheIndex) {
  place(0, 1, 2, 3, 4);
  travel(0, 200.0);
  const std::uint64_t before = enqueued();
  const Packet reply = query(0, kCtrlQueued);
  // With the queued bit the reply is 8 parameter bytes carrying the index enqueued() gave before
  // the call, yet the object is still handed over.
  EXPECT_EQ(reply.length, 8 + 2);
  EXPECT_EQ(replyIndex(reply), before);
  EXPECT_EQ(gOutObj.newObject, 1) << "ran all the same";
  EXPECT_TRUE(logged("GetCnvObjectCount " + std::to_string(triggerCount) + "\r\n"));
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
