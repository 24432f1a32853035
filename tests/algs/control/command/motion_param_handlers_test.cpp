// Motion parameter commands through packets: clamps on write, whole records on
// read, the placeholder entries of queued writes, the common-ratio refusals,
// the global speed ratio's range and the refusal of values that are not
// finite or records that are cut short.
#include "algs/src/control/command/motion_param_handlers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "algs/src/common/kernel/packed_cmd.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/algs/support/kernel_commands.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::KernelCommands;
using zelor::test::makePacket;
using zelor::test::replyIndex;
using zelor::test::replyRecord;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Control bytes for packets built by hand. The read form fetches the inch record with no payload,
// and the queued-write form sends the cut-short records in the last test.
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWriteQueued = 0x03;

class MotionParams : public KernelCommands {};

// Compares whole records byte for byte, so padding and the sign of zero take part, unlike a
// field-by-field operator==.
template <typename Record>
bool sameBytes(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// Each jog and inch field is clamped into its range on write. For example, joint velocity 80 reads
// back as 50 and -3 as 1, joint acceleration 250 as 200, the common ratio 0 as 1 and 101 as 100,
// inch distanceANG -1 as 0 and distanceMM 12 as 10.
TEST_F(MotionParams, JogAndInchWritesAreClampedAndNeverQueued) {
  const tagJOGJointParams joint{{80.0f, 0.5f, 25.0f, -3.0f}, {0.5f, 250.0f, 100.0f, 1.0f}};
  const tagJOGCoordinateParams coord{{150.0f, 0.0f, 100.0f, 50.0f}, {0.0f, 201.0f, 2.0f, 3.0f}};
  const tagJOGCommonParams common{0.0f, 101.0f};
  const tagINCHParams inch{1, -1.0f, 12.0f};

  // Sent queued: none of them takes a place in the queue.
  for (const Packet& reply : {exchange([&](PluginBase& c) { return c.alloc_SetJOGJointParams(&joint, 1); }),
                              exchange([&](PluginBase& c) { return c.alloc_SetJOGCoordinateParams(&coord, 1); }),
                              exchange([&](PluginBase& c) { return c.alloc_SetJOGCommonParams(&common, 1); }),
                              exchange([&](PluginBase& c) { return c.alloc_SetINCHParams(&inch, true); })}) {
    // Sent with the queued flag, each reply still carries 1, the index enqueued() holds before
    // anything takes a queue place in these tests.
    EXPECT_EQ(replyIndex(reply), 1u) << "id " << reply.cmdId << " queued nothing";
  }
  EXPECT_EQ(queuedCount(), 0u);

  const auto gotJoint =
      replyRecord<tagJOGJointParams>(exchange([](PluginBase& c) { return c.alloc_GetJOGJointParams(); }));
  // Traced from the sent record: {80, 0.5, 25, -3} becomes {50, 1, 25, 1}, and {0.5, 250, 100, 1}
  // becomes {1, 200, 100, 1}.
  const tagJOGJointParams wantJoint{{50.0f, 1.0f, 25.0f, 1.0f}, {1.0f, 200.0f, 100.0f, 1.0f}};
  for (int j = 0; j < 4; ++j) {
    // The unary plus makes a plain value of the record field before EXPECT_EQ binds its arguments
    // by reference.
    EXPECT_EQ(+gotJoint.velocity[j], wantJoint.velocity[j]) << "jog joint velocity " << j;
    EXPECT_EQ(+gotJoint.acceleration[j], wantJoint.acceleration[j]) << "jog joint acceleration " << j;
  }
  const auto gotCoord =
      replyRecord<tagJOGCoordinateParams>(exchange([](PluginBase& c) { return c.alloc_GetJOGCoordinateParams(); }));
  const tagJOGCoordinateParams wantCoord{{100.0f, 1.0f, 100.0f, 50.0f}, {1.0f, 200.0f, 2.0f, 3.0f}};
  EXPECT_TRUE(sameBytes(gotCoord, wantCoord));
  const auto gotCommon =
      replyRecord<tagJOGCommonParams>(exchange([](PluginBase& c) { return c.alloc_GetJOGCommonParams(); }));
  EXPECT_EQ(+gotCommon.velocityRatio, 1.0f);
  EXPECT_EQ(+gotCommon.accelerationRatio, 100.0f);
  // The inch record is read through a hand-built packet: the read control byte and an empty
  // payload.
  const auto gotInch = replyRecord<tagINCHParams>(exchange(makePacket(CommandId::INCHParams, kRead, {})));
  EXPECT_EQ(+gotInch.isInch, 1u);
  EXPECT_EQ(+gotInch.distanceANG, 0.0f);
  EXPECT_EQ(+gotInch.distanceMM, 10.0f);
  // The log lines carry the clamped values, not the sent ones.
  EXPECT_TRUE(logged("jog jointParams:50.000 1.000 \r\n"));
  EXPECT_TRUE(logged("Command OnINCHParams executed...isInch:1,distanceANG:0.000000,distanceMM:10.000000  \r\n"));
}

// Point-to-point values below 1 are raised to 1, larger ones kept (500 stays 500). Each queued
// write leaves one placeholder entry, so the four replies carry indexes 2, 3, 4 and 5.
TEST_F(MotionParams, PointToPointWritesAreRaisedToOneAndLeavePlaceholders) {
  const tagPTPJointParams joint{{500.0f, 0.2f, 1.0f, 2.0f}, {0.0f, 3.0f, -1.0f, 4.0f}, {0.5f, 5.0f, 6.0f, 0.9f}};
  const tagPTPCoordinateParams coord{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  // Jump records are not clamped: the negative values and the -7 read back as sent.
  const tagPTPJumpParams jump{-5.0f, 0.25f, -7};
  const tagPTPJump2Params jump2{-1.0f, 0.0f, 0.5f};

  const std::vector<Packet> replies = {
      exchange([&](PluginBase& c) { return c.alloc_SetPTPJointParams(&joint, 1); }),
      exchange([&](PluginBase& c) { return c.alloc_SetPTPCoordinateParams(&coord, 1); }),
      exchange([&](PluginBase& c) { return c.alloc_SetPTPJumpParams(&jump, 1); }),
      exchange([&](PluginBase& c) { return c.alloc_SetPTPJump2Params(&jump2, true); }),
  };
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replyIndex(replies[i]), 2u + i) << "id " << replies[i].cmdId << " leaves one placeholder";
    // Queue entry i is the placeholder left by write i, and it records the same index its reply
    // carried.
    EXPECT_EQ(entryType(static_cast<std::uint32_t>(i)), kPackedParamPlaceholder);
    EXPECT_EQ(entryIndex(static_cast<std::uint32_t>(i)), 2u + i);
  }

  const auto gotJoint =
      replyRecord<tagPTPJointParams>(exchange([](PluginBase& c) { return c.alloc_GetPTPJointParams(); }));
  const tagPTPJointParams wantJoint{{500.0f, 1.0f, 1.0f, 2.0f}, {1.0f, 3.0f, 1.0f, 4.0f}, {1.0f, 5.0f, 6.0f, 1.0f}};
  EXPECT_TRUE(sameBytes(gotJoint, wantJoint));
  const auto gotCoord =
      replyRecord<tagPTPCoordinateParams>(exchange([](PluginBase& c) { return c.alloc_GetPTPCoordinateParams(); }));
  // Only the linear velocity keeps its 0.5; the five other fields read back as 1.
  EXPECT_EQ(+gotCoord.xyzVelocity, 0.5f) << "the linear velocity is taken as sent";
  for (float value :
       {gotCoord.rVelocity, gotCoord.xyzAcceleration, gotCoord.rAcceleration, gotCoord.xyzJerk, gotCoord.rJerk}) {
    EXPECT_EQ(value, 1.0f);
  }
  EXPECT_TRUE(sameBytes(
      replyRecord<tagPTPJumpParams>(exchange([](PluginBase& c) { return c.alloc_GetPTPJumpParams(); })), jump));
  EXPECT_TRUE(sameBytes(
      replyRecord<tagPTPJump2Params>(exchange([](PluginBase& c) { return c.alloc_GetPTPJump2Params(); })), jump2));

  // Not queued: applied, nothing enqueued.
  const tagPTPJumpParams other{1.0f, 2.0f, 3};
  // A write without the queued flag answers with a bare two-byte reply and stores the record at
  // once. The count stays at the 5 the four placeholders brought it to.
  EXPECT_EQ(exchange([&](PluginBase& c) { return c.alloc_SetPTPJumpParams(&other, 0); }).length, 2);
  EXPECT_EQ(enqueued(), 5u);
  EXPECT_TRUE(sameBytes(gSysParams.ptpParams.jump, other));
}

// Only four of the nine fields are checked, each against 1..100, and the first failing one in
// check order names the refusal. For example, in the second case field 0 (0.5) fails before field
// 1 (0) and field 3 (101), so the result is 1. The fields holding 2 are never checked.
TEST_F(MotionParams, CommonRatiosOutOfRangeChangeNothingInCheckOrder) {
  const tagPTPCommonParams before{50, 50, 50, 50, 50, 50, 50, 50, 50};
  struct Case {
    tagPTPCommonParams sent;
    std::uint32_t result;
    const char* name;
  };
  const Case cases[] = {
      {{100, 0, 2, 50, 2, 50, 2, 2, 2}, 2, "accelerationRatio"},
      {{0.5f, 0, 2, 101, 2, 0, 2, 2, 2}, 1, "velocityRatio"},
      {{100, 1, 2, 101, 2, 50, 2, 2, 2}, 3, "xyzVelocityRatio"},
      {{1, 100, 2, 100, 2, 100.5f, 2, 2, 2}, 4, "xyzAccelerationRatio"},
      {{kNaN, 50, 2, 50, 2, 50, 2, 2, 2}, 1, "velocityRatio"},
      {{50, 50, 2, 50, 2, -kInf, 2, 2, 2}, 4, "xyzAccelerationRatio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same stored record and an empty log, so the byte comparison and
    // the log check below see only this case.
    gSysParams.ptpParams.common = before;
    core.logs.clear();
    const std::uint64_t previous = enqueued();
    const Packet reply = exchange([&](PluginBase& p) { return p.alloc_SetPTPCommonParams(&c.sent, 1); });
    // A refused queued write leaves no placeholder and is answered with the index already in
    // force.
    EXPECT_EQ(replyIndex(reply), previous) << "a refused queued write is answered with the previous index";
    EXPECT_EQ(enqueued(), previous);
    // The refusal log names the index the write would have taken, one past the current one.
    const std::string line = std::string(" CommonParams  ") + c.name + " <1 || CommonParams  " + c.name +
                             " > 100, index:" + std::to_string(previous + 1) + "\r\n";
    EXPECT_TRUE(logged(line)) << line;
    EXPECT_TRUE(sameBytes(gSysParams.ptpParams.common, before));

    // The handler is also called directly with a zeroed parameter buffer holding the record, to
    // see the numeric code of the failing field: 1 to 4 in check order.
    std::uint8_t params[kKernelParamBytes] = {};
    std::memcpy(params, &c.sent, sizeof c.sent);
    std::uint32_t len = sizeof c.sent;
    EXPECT_EQ(OnPTPCommonParams(&gSysParams, 1, params, len, false), c.result);
  }
}

TEST_F(MotionParams, CommonRatiosStoreJerkAndRatiosFromTheFourUsed) {
  // Fields 0, 1, 3 and 5 are the four used; the 99s stand where the stored values are copied from
  // those instead.
  const tagPTPCommonParams sent{10, 20, 99, 30, 99, 40, 99, 99, 99};
  const Packet write = exchange([&](PluginBase& c) { return c.alloc_SetPTPCommonParams(&sent, 1); });
  EXPECT_EQ(replyIndex(write), 2u);
  EXPECT_EQ(entryType(0), kPackedParamPlaceholder);
  const auto got =
      replyRecord<tagPTPCommonParams>(exchange([](PluginBase& c) { return c.alloc_GetPTPCommonParams(); }));
  // Field 2 copies field 1 (20), field 4 copies field 3 (30), and fields 6 to 8 copy field 5 (40).
  const tagPTPCommonParams want{10, 20, 20, 30, 30, 40, 40, 40, 40};
  EXPECT_TRUE(sameBytes(got, want));
  EXPECT_TRUE(logged("CommonParams 10.000 20.000 30.000  40.000\r\n"));
}

TEST_F(MotionParams, SpeedRatioOutsideOneToHundredOrUnchangedTouchesNothing) {
  // A fractional ratio is stored so that the read below shows it is truncated.
  gSysParams.speedFactorRatio = 40.7f;
  gSysParams.speedFactorRatioCopy = 40.7f;
  guiModdifyCount = 7;
  // 0 and 101 lie just outside 1..100, and 255 is the byte's top.
  for (unsigned char ratio : {0, 101, 255}) {
    SCOPED_TRACE(static_cast<int>(ratio));
    core.logs.clear();
    const Packet reply = exchange([&](PluginBase& c) { return c.alloc_SetSpeedFactorParams(ratio, false); });
    EXPECT_EQ(reply.length, 2);
    EXPECT_TRUE(logged(" sysParams->speedFactorRatio <1 or sysParams->speedFactorRatio >100!!!\r\n"));
    EXPECT_EQ(+gSysParams.speedFactorRatio, 40.7f);
  }
  // The whole-number part is what a read reports.
  const Packet read = exchange([](PluginBase& c) { return c.alloc_GetSpeedFactorParams(); });
  ASSERT_EQ(read.length, 3);
  EXPECT_EQ(read.params[0], 40);

  // The ratio is made whole first, so that the write of 40 below matches the one in force.
  gSysParams.speedFactorRatio = 40.0f;
  exchange([](PluginBase& c) { return c.alloc_SetSpeedFactorParams(40, true); });
  EXPECT_EQ(gbModifySpeedRatio, 0) << "the ratio in force starts no re-plan";
  EXPECT_EQ(guiModdifyCount, 7u);
  // Sent with the flag set, the unchanged ratio still takes no queue place, so the count keeps its
  // starting 1.
  EXPECT_EQ(enqueued(), 1u) << "the speed ratio never takes a place in the queue";
}

// A stored ratio outside the byte's range reads clamped into 0..255.
TEST_F(MotionParams, SpeedRatioReadIsClampedIntoAByte) {
  struct Case {
    float stored;
    std::uint8_t read;
  };
  // 37.9 truncates to 37; anything from 255 up, including infinity, gives 255; negatives, negative
  // infinity and NaN give 0.
  const Case cases[] = {{37.9f, 37},   {255.0f, 255}, {256.0f, 255}, {1e9f, 255},
                        {INFINITY, 255}, {-5.0f, 0},  {-INFINITY, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    gSysParams.speedFactorRatio = c.stored;
    const Packet read = exchange([](PluginBase& pb) { return pb.alloc_GetSpeedFactorParams(); });
    ASSERT_EQ(read.length, 3) << c.stored;
    EXPECT_EQ(read.params[0], c.read) << c.stored;
  }
}

// Orientation 1 takes a placeholder (index 2). Orientation 2 is not stored but still leaves a
// placeholder (index 3), so the read still reports 1. Transition 250 leaves a third placeholder
// and reads back as 100.
TEST_F(MotionParams, ArmOrientationTransitionControlTypeAndManualSpeed) {
  exchange([](PluginBase& c) { return c.alloc_SetArmOrientation(1, 1); });
  const Packet ignored = exchange([](PluginBase& c) { return c.alloc_SetArmOrientation(2, 1); });
  EXPECT_EQ(replyIndex(ignored), 3u) << "an ignored orientation still leaves its placeholder";
  const Packet arm = exchange([](PluginBase& c) { return c.alloc_GetArmOrientation(); });
  ASSERT_EQ(arm.length, 3);
  EXPECT_EQ(arm.params[0], 1);

  exchange([](PluginBase& c) { return c.alloc_SetTransitionCmd(250, true); });
  EXPECT_EQ(enqueued(), 4u);
  const Packet transition = exchange([](PluginBase& c) { return c.alloc_GetTransitionCmd(); });
  ASSERT_EQ(transition.length, 3);
  EXPECT_EQ(transition.params[0], 100);

  // Control type: the first byte whatever the direction bit; the reply echoes.
  for (std::uint8_t ctrl : {std::uint8_t{0x00}, std::uint8_t{0x01}}) {
    const Packet reply = exchange(makePacket(CommandId::ControlType, ctrl, {2, 9}));
    EXPECT_EQ(+gSysParams.controlType, 2u);
    EXPECT_EQ(reply.length, 4);
    EXPECT_EQ(reply.params[0], 2);
    EXPECT_EQ(reply.params[1], 9);
    // Resetting makes the next pass show the value being stored again.
    gSysParams.controlType = 0;
  }
  const tagSysParams before = gSysParams;
  // Manual speed is echoed in the reply but changes no byte of the system parameters.
  const Packet manual = exchange([](PluginBase& c) { return c.alloc_SetManualSpeedParams(33, false); });
  EXPECT_EQ(manual.length, 3);
  EXPECT_EQ(manual.params[0], 33);
  EXPECT_EQ(std::memcmp(&before, &gSysParams, sizeof before), 0);
}

// A value that is not finite passes every clamp, so such writes are refused whole.
TEST_F(MotionParams, WritesWithValuesThatAreNotFiniteChangeNothing) {
  // The case label is the command id the write travels as.
  struct Case {
    const char* what;
    std::function<Packet*(PluginBase&)> write;
  };
  const tagJOGJointParams jogJoint{{10, 10, 10, kNaN}, {10, 10, 10, 10}};
  const tagJOGCoordinateParams jogCoord{{10, 10, 10, 10}, {kInf, 10, 10, 10}};
  const tagJOGCommonParams jogCommon{kNaN, 50};
  const tagINCHParams inch{1, 2, -kInf};
  const tagPTPJointParams ptpJoint{{10, 10, 10, 10}, {10, 10, 10, 10}, {10, 10, kNaN, 10}};
  const tagPTPCoordinateParams ptpCoord{kNaN, 10, 10, 10, 10, 10};
  const tagPTPJumpParams jump{10, kInf, 3};
  const tagPTPJump2Params jump2{10, 10, kNaN};
  const Case cases[] = {
      {"70", [&](PluginBase& c) { return c.alloc_SetJOGJointParams(&jogJoint, 1); }},
      {"71", [&](PluginBase& c) { return c.alloc_SetJOGCoordinateParams(&jogCoord, 1); }},
      {"72", [&](PluginBase& c) { return c.alloc_SetJOGCommonParams(&jogCommon, 1); }},
      {"74", [&](PluginBase& c) { return c.alloc_SetINCHParams(&inch, true); }},
      {"80", [&](PluginBase& c) { return c.alloc_SetPTPJointParams(&ptpJoint, 1); }},
      {"81", [&](PluginBase& c) { return c.alloc_SetPTPCoordinateParams(&ptpCoord, 1); }},
      {"82", [&](PluginBase& c) { return c.alloc_SetPTPJumpParams(&jump, 1); }},
      {"87", [&](PluginBase& c) { return c.alloc_SetPTPJump2Params(&jump2, true); }},
  };
  // A non-zero fill pattern makes any byte a refused write touched visible in the final
  // comparison.
  std::memset(&gSysParams, 0x11, sizeof gSysParams);
  const tagSysParams before = gSysParams;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core.logs.clear();
    const Packet reply = exchange(c.write);
    // Refused before the queue is reached: the index stays 1 even though every write here is
    // queued.
    EXPECT_EQ(replyIndex(reply), 1u) << "no placeholder";
    // Exactly one log line per refusal, naming the value as not finite.
    ASSERT_EQ(core.logs.size(), 1u);
    EXPECT_NE(core.logs[0].find("not finite"), std::string::npos) << core.logs[0];
  }
  EXPECT_EQ(std::memcmp(&before, &gSysParams, sizeof before), 0);
}

TEST_F(MotionParams, WritesShorterThanTheirRecordChangeNothing) {
  const tagSysParams before = gSysParams;
  // Ids up to 52 get an empty payload and the others seven bytes. Each is answered with the index
  // already in force and leaves the parameters byte-for-byte unchanged.
  for (std::uint16_t id : {50, 51, 52, 70, 71, 72, 74, 80, 81, 82, 83, 87}) {
    SCOPED_TRACE(id);
    const std::vector<std::uint8_t> cut = id <= 52 ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(7, 0x42);
    const Packet reply = exchange(makePacket(id, kWriteQueued, cut));
    EXPECT_EQ(replyIndex(reply), 1u);
  }
  EXPECT_EQ(std::memcmp(&before, &gSysParams, sizeof before), 0);
}

}  // namespace ZELOR_TEST_UNIT
