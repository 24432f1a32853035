// Drag teaching, collision drag and the drag-teach mode through packets:
// refusals during a stop or the enable check and for a joint already in the
// other mode (echoed, nothing changes), the servo-mode switch request, and
// the mode numbers of id 44.
#include "algs/src/control/command/drag_teach_handlers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "algs/src/common/kernel/axes_group.h"
#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/dynamics_state.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/algs/support/kernel_commands.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::KernelCommands;
using zelor::test::makePacket;
using zelor::test::replyIndex;

// Bit 0 of the control byte marks a write and bit 1 a queued request.
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kWriteQueued = 0x03;

// Byte j of the mirrored servo modes is joint j + 1.
std::uint32_t modes(std::uint8_t j1, std::uint8_t j2, std::uint8_t j3, std::uint8_t j4) {
  // j4 is widened first because a uint8_t shifted by 24 is done in int and would overflow for
  // values above 127; example: modes(0, 0, 1, 0) is 0x00010000, joint 3 in mode 1.
  return j1 | (j2 << 8) | (j3 << 16) | (static_cast<std::uint32_t>(j4) << 24);
}

// The fixture points robotAxesGroup at its own zeroed group, so every joint status word starts at
// 0, and resets the pointer before the group goes away.
class DragTeach : public KernelCommands {
 protected:
  void SetUp() override {
    KernelCommands::SetUp();
    clear();
    robotAxesGroup = &group;
  }
  void TearDown() override {
    robotAxesGroup = nullptr;
    clear();
    KernelCommands::TearDown();
  }
  static void clear() {
    gActualServoMode = 0;
    gServoMode = gServoModeSwitch = gIsEmergentGuiding = gIsHandGuiding = 0;
  }
  // A refused request must leave the switch request, the requested servo mode and the emergent
  // guiding at 0.
  bool unchanged() const { return gServoModeSwitch == 0 && gServoMode == 0 && gIsEmergentGuiding == 0; }
  void expectEcho(const Packet& reply, std::uint8_t v) {
    // Length 3 is one parameter byte plus the 2 bytes every reply length counts.
    ASSERT_EQ(reply.length, 3) << "the reply repeats the request";
    EXPECT_EQ(reply.params[0], v);
  }

  AxesGroupRef group{};
};

// In both the stop and the enable-check mode both ids echo their byte, change nothing and log the
// mode number.
TEST_F(DragTeach, RefusedDuringAStopOrTheEnableCheck) {
  for (std::uint8_t mode : {kPrfStop, kPrfEnableCheck}) {
    for (std::uint16_t id : {43, 45}) {
      gRobotPrfMode = mode;
      core.logs.clear();
      expectEcho(exchange(makePacket(id, kWrite, {0})), 0);
      EXPECT_TRUE(unchanged()) << "id " << id << " mode " << int{mode};
      const std::string name = id == 43 ? "OnDragTeachEnabled" : "OnCollideDrag";
      EXPECT_TRUE(logged("Command " + name + " executed(error)...gRobotPrfMode:" + std::to_string(mode) + " \r\n"));
    }
  }
}

TEST_F(DragTeach, TorqueModeAskedForWhileEveryJointHoldsPosition) {
  // Byte 0 asks for torque mode: servo mode 1 is requested with the switch flag, and the reply
  // carries no parameters.
  gActualServoMode = modes(0, 0, 0, 0);
  EXPECT_EQ(exchange(makePacket(CommandId::CollideDrag, kWrite, {0})).length, 2);
  EXPECT_EQ(gServoMode, 1);
  EXPECT_EQ(gIsEmergentGuiding, 1);
  EXPECT_EQ(gServoModeSwitch, 1);
  EXPECT_TRUE(logged("Command OnCollideDrag executed(write)...protocolParams[0]:0 \r\n"));

  clear();
  EXPECT_EQ(exchange(makePacket(CommandId::DragTeachEnabled, kWrite, {0})).length, 2);
  EXPECT_EQ(gServoMode, 1);
  EXPECT_EQ(gIsEmergentGuiding, 0) << "only collision drag sets the emergent guiding";
  EXPECT_EQ(gServoModeSwitch, 1);
}

TEST_F(DragTeach, AJointAlreadyInTorqueModeRefusesTorqueMode) {
  // Joint 3 already reports mode 1; the log names that joint by its zero-based index, [2].
  gActualServoMode = modes(0, 0, 1, 0);
  for (std::uint16_t id : {43, 45}) {
    expectEcho(exchange(makePacket(id, kWrite, {0})), 0);
    EXPECT_TRUE(unchanged());
  }
  EXPECT_TRUE(logged("Command OnDragTeachEnabled executed ERROR...gActualServoMode[2]=CT_MODE \r\n"));
}

TEST_F(DragTeach, PositionModeNeedsEveryJointOutOfPositionMode) {
  // Joints 2 and 4 report mode 0; joint 2's non-zero status word excuses it, so joint 4, index
  // [3], is refused until its status word is set too.
  gActualServoMode = modes(1, 0, 1, 0);
  // Drag teaching lets a non-zero status word stand for a joint in position mode.
  group.m_Joints[1].m_AxisStatus = 5;
  expectEcho(exchange(makePacket(CommandId::DragTeachEnabled, kWrite, {1})), 1);
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(logged("Command OnDragTeachEnabled executed ERROR...gActualServoMode[3]=CP_MODE \r\n"));

  group.m_Joints[3].m_AxisStatus = 1;
  EXPECT_EQ(exchange(makePacket(CommandId::DragTeachEnabled, kWrite, {1})).length, 2);
  EXPECT_EQ(gServoMode, 0);
  EXPECT_EQ(gServoModeSwitch, 1);

  // Collision drag does not.
  clear();
  // Collision drag ignores the status words, so joint 2, index [1], refuses while still marked 5;
  // only all joints in mode 1 let it through, and it then clears the emergent guiding.
  gActualServoMode = modes(1, 0, 1, 0);
  gIsEmergentGuiding = 1;
  expectEcho(exchange(makePacket(CommandId::CollideDrag, kWrite, {2})), 2);
  EXPECT_EQ(gServoModeSwitch, 0);
  EXPECT_TRUE(logged("Command OnCollideDrag executed ERROR...gActualServoMode[1]=CP_MODE \r\n"));
  gActualServoMode = modes(1, 1, 1, 1);
  EXPECT_EQ(exchange(makePacket(CommandId::CollideDrag, kWrite, {2})).length, 2);
  EXPECT_EQ(gIsEmergentGuiding, 0);
  EXPECT_EQ(gServoModeSwitch, 1);
}

TEST_F(DragTeach, ReadRepliesWhetherTheArmIsNotHandGuided) {
  // Both ids read back 1 - gIsHandGuiding and change nothing.
  for (std::uint16_t id : {43, 45}) {
    for (std::uint8_t guiding : {0, 1}) {
      gIsHandGuiding = guiding;
      const Packet reply = exchange(makePacket(id, kRead, {}));
      ASSERT_EQ(reply.length, 3);
      EXPECT_EQ(reply.params[0], 1 - guiding);
    }
  }
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(logged("Command OnCollideDrag executed(read)...protocolParams[0]:0 \r\n"));
}

TEST_F(DragTeach, RequestsWithoutTheirByteOrSentQueuedChangeNothingMore) {
  for (std::uint16_t id : {43, 45}) {
    EXPECT_EQ(exchange(makePacket(id, kWrite, {})).length, 2) << "the empty request is echoed";
    EXPECT_TRUE(unchanged()) << "an empty request is not taken as torque mode";
  }
  // Sent queued, collision drag answers the current index 1 and leaves enqueued() at 1: nothing is
  // queued.
  EXPECT_EQ(replyIndex(exchange(makePacket(CommandId::CollideDrag, kWriteQueued, {0}))), 1u);
  EXPECT_EQ(gServoModeSwitch, 1) << "acts at once";
  EXPECT_EQ(enqueued(), 1u);
}

TEST_F(DragTeach, ModeNumbersOfTheDragTeachMode) {
  struct Case {
    std::uint8_t value;
    std::uint8_t mode;
  };
  // Read and write both set the mode: 0 stops, 4 executes, 1 to 3 give modes 16 to 18.
  for (const Case c : {Case{0, kPrfStop}, Case{1, 16}, Case{2, 17}, Case{3, 18}, Case{4, kPrfExecute}}) {
    for (std::uint8_t ctrl : {kRead, kWrite}) {
      gRobotPrfMode = kPrfExecute;
      const Packet reply = exchange(makePacket(CommandId::DragTeachMode, ctrl, {c.value}));
      EXPECT_EQ(reply.length, 2);
      EXPECT_EQ(gRobotPrfMode, c.mode) << "value " << int{c.value};
    }
  }
  gRobotPrfMode = kPrfExecute;
  for (std::uint8_t ctrl : {kRead, kWrite}) exchange(makePacket(CommandId::DragTeachMode, ctrl, {}));
  EXPECT_EQ(gRobotPrfMode, kPrfExecute) << "an empty request does not start a stop";
  // Left idle so the execute mode set here does not carry into later tests.
  gRobotPrfMode = kPrfIdle;
}

}  // namespace ZELOR_TEST_UNIT
