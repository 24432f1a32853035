// Reads from another process over queues 102/103 are answered by the real
// kernel while its cycle is held: no cycle starts between request and reply,
// and the values are the kernel's state. Writes still wait for a cycle.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "tests/clients/queue_client.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/core_rig.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::test::commandPacket;
using zelor::test::exchangeOverQueues;
using zelor::test::u16At;

constexpr std::uint16_t kGetPose = 10;
constexpr std::uint16_t kGetJointAngle = 26;
constexpr std::uint16_t kArmOrientation = 50;
constexpr std::size_t kParams = 7;

class ReadsBetweenCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.registerCore();
    rig_.giveParameters();
    rig_.startCycling();
    rig_.startExchange();
    ASSERT_TRUE(
        zelor::test::waitFor([] { return CoreSubProcess::IsInMainLoop.load() == 1; }, zelor::test::kStartUpDeadline));
    // Some cycles, then the cycle is held for the rest of the test.
    const std::uint64_t first = rig_.cycles();
    ASSERT_TRUE(zelor::test::waitFor([&] { return rig_.cycles() >= first + 5; }, zelor::test::kEventDeadline));
    rig_.stopCycling();
    held_ = rig_.cycles();
  }

  // x, y, z, r, then joints 1-4, as the kernel holds them.
  void kernelPose(float (&pose)[8]) {
    rig_.factory().interCall(ISubProcess::CORE, 5, nullptr, pose, nullptr);
  }

  zelor::test::CoreRig rig_;
  std::uint64_t held_ = 0;
};

TEST_F(ReadsBetweenCycles, JointAnglesAndPoseComeBackWhileNoCycleRuns) {
  float pose[8];
  kernelPose(pose);

  const auto angles = exchangeOverQueues(commandPacket(kGetJointAngle, 0, 0), zelor::test::kEventMs);
  ASSERT_TRUE(angles.got) << "no reply while the cycle is held";
  EXPECT_EQ(u16At(angles.body + 4), kGetJointAngle);
  EXPECT_EQ(u16At(angles.body + 2), 2 + 8 * sizeof(float)) << "eight floats and the id and control bytes";
  float joints[4];
  std::memcpy(joints, angles.body + kParams, sizeof joints);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(joints[j], pose[4 + j]) << "joint " << j + 1;

  // Zero frames: the pose of the flange in the base frame.
  std::uint8_t query[96] = {};
  const auto reached =
      exchangeOverQueues(commandPacket(kGetPose, sizeof query, 0, query, sizeof query), zelor::test::kEventMs);
  ASSERT_TRUE(reached.got);
  EXPECT_EQ(u16At(reached.body + 4), kGetPose);
  char hand[8] = {};
  std::memcpy(hand, reached.body + kParams, sizeof hand);
  EXPECT_STREQ(hand, pose[5] >= 0.0f ? "Right" : "Left");
  double xyzr[4];
  std::memcpy(xyzr, reached.body + kParams + 8, sizeof xyzr);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(xyzr[i], pose[i], 1e-3) << "pose value " << i;

  EXPECT_EQ(rig_.cycles(), held_) << "a cycle ran: the replies prove nothing";
}

TEST_F(ReadsBetweenCycles, ABurstOfReadsIsAnsweredWhileAWriteWaitsForTheCycle) {
  for (int i = 0; i < 50; ++i) {
    const auto reply = exchangeOverQueues(commandPacket(kGetJointAngle, 0, 0), zelor::test::kEventMs);
    ASSERT_TRUE(reply.got) << "read " << i;
    EXPECT_EQ(u16At(reply.body + 4), kGetJointAngle);
  }
  char reply[sizeof(Packet)];
  int length = 0;
  // The arm-orientation setting, read in place.
  auto read = commandPacket(kArmOrientation, 2, 0);
  read.resize(sizeof(Packet));
  ASSERT_EQ(rig_.core()->processProtocolPacket(kArmOrientation, reinterpret_cast<char*>(read.data()), 7, reply,
                                               &length, 200'000),
            1);
  const std::uint8_t orientation = static_cast<std::uint8_t>(reply[kParams]);
  ASSERT_LE(orientation, 1);
  const std::uint8_t other = orientation == 0 ? 1 : 0;

  // A write changes the kernel: it waits for a cycle, and gets none.
  auto write = commandPacket(kArmOrientation, 3, kCtrlWrite, &other, 1);
  write.resize(sizeof(Packet));
  EXPECT_EQ(rig_.core()->processProtocolPacket(kArmOrientation, reinterpret_cast<char*>(write.data()), 8, reply,
                                               &length, 200'000),
            0);
  EXPECT_EQ(rig_.cycles(), held_);

  // The read of the same parameter is answered at once, unchanged.
  read = commandPacket(kArmOrientation, 2, 0);
  read.resize(sizeof(Packet));
  ASSERT_EQ(rig_.core()->processProtocolPacket(kArmOrientation, reinterpret_cast<char*>(read.data()), 7, reply,
                                               &length, 200'000),
            1);
  EXPECT_EQ(static_cast<std::uint8_t>(reply[kParams]), orientation);

  // Once the cycle runs again, the write goes through and the read shows it.
  rig_.startCycling();
  write = commandPacket(kArmOrientation, 3, kCtrlWrite, &other, 1);
  write.resize(sizeof(Packet));
  ASSERT_EQ(rig_.core()->processProtocolPacket(kArmOrientation, reinterpret_cast<char*>(write.data()), 8, reply,
                                               &length),
            1);
  read = commandPacket(kArmOrientation, 2, 0);
  read.resize(sizeof(Packet));
  ASSERT_EQ(rig_.core()->processProtocolPacket(kArmOrientation, reinterpret_cast<char*>(read.data()), 7, reply,
                                               &length),
            1);
  EXPECT_EQ(static_cast<std::uint8_t>(reply[kParams]), other);
}

TEST(ReadsBeforeTheKernelCycles, WaitLikeEveryPacket) {
  zelor::test::CoreRig rig;
  rig.registerCore();
  rig.giveParameters();
  auto read = commandPacket(kGetJointAngle, 2, 0);
  read.resize(sizeof(Packet));
  char reply[sizeof(Packet)];
  int length = 0;
  EXPECT_EQ(rig.core()->processProtocolPacket(kGetJointAngle, reinterpret_cast<char*>(read.data()), 7, reply, &length,
                                              200'000),
            0)
      << "a kernel that has never cycled answered";
}

}  // namespace ZELOR_TEST_UNIT
