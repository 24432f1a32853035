// Jog and homing commands through packets: a start refused while the arm
// moves, a stop always taken, the motion mode of each jog kind, the inch
// movers' reset, hand teaching and invalid records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/dynamics_state.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/algs/support/kernel_commands.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::KernelCommands;
using zelor::test::makePacket;

// The fixture adds two helpers. jog sends one SetJOGCmd record through exchange and returns the
// reply. echoes tells a refusal that repeats the request apart from an accepted reply, which has
// no parameters.
class JogCommands : public KernelCommands {
 protected:
  Packet jog(std::uint8_t isJoint, std::uint8_t cmd) {
    const tagJOGCmd record{isJoint, cmd};
    return exchange([&](PluginBase& c) { return c.alloc_SetJOGCmd(&record, 0); });
  }
  // Reply lengths count 2 bytes beyond the parameters, so length 2 carries nothing. Length 4
  // carries two bytes, which must equal isJoint and cmd.
  static bool echoes(const Packet& reply, std::uint8_t isJoint, std::uint8_t cmd) {
    return reply.length == 4 && reply.params[0] == isJoint && reply.params[1] == cmd;
  }
};

// isJoint 1 selects kPrfJogJoint and 0 selects kPrfJogCartesian. The cmd byte becomes gTeachMode,
// and the whole record is kept in gSysParams.jogCmd.
TEST_F(JogCommands, StartTakesTheModeOfTheJogKind) {
  const Packet joint = jog(1, 3);
  EXPECT_EQ(joint.length, 2);
  EXPECT_EQ(gRobotPrfMode, kPrfJogJoint);
  EXPECT_EQ(gTeachMode, 3);
  EXPECT_EQ(gSysParams.jogCmd.isJoint, 1);
  EXPECT_EQ(gSysParams.jogCmd.cmd, 3);
  EXPECT_TRUE(logged("Command OnJOGCmd executed... gRobotPrfMode:1  \r\n"));

  // The arm is put back to idle and gCmdFinishFlag is raised first, so the test can show that the
  // second start clears the flag.
  gRobotPrfMode = kPrfIdle;
  gCmdFinishFlag = 1;
  jog(0, 8);
  EXPECT_EQ(gRobotPrfMode, kPrfJogCartesian);
  EXPECT_EQ(gTeachMode, 8);
  EXPECT_EQ(gCmdFinishFlag, 0);
}

TEST_F(JogCommands, StartIsRefusedWhileAJointMovesAndStopIsAlwaysTaken) {
  // A joint velocity of magnitude 2e-5 counts as moving, even when negative. A start then gets the
  // echo reply and changes neither mode.
  gRobotAxisMove.nextVel[1] = -2e-5;
  gRobotPrfMode = kPrfExecute;
  const Packet refused = jog(1, 1);
  EXPECT_TRUE(echoes(refused, 1, 1)) << "the refusal repeats the request";
  EXPECT_EQ(gTeachMode, 0);
  EXPECT_EQ(gRobotPrfMode, kPrfExecute);
  EXPECT_TRUE(logged("IsRobotMoving : 1 \r\n "));
  EXPECT_TRUE(logged("Command OnJOGCmd executed...error:  cmd:1, IsRobotMoving:1  \r\n"));

  // gTeachMode is set to 5 first so that the stop's reset to 0 is visible. The stop is accepted
  // even though joint 1 still moves.
  gTeachMode = 5;
  const Packet stop = jog(1, 0);
  EXPECT_EQ(stop.length, 2);
  EXPECT_EQ(gTeachMode, 0);
  EXPECT_EQ(gSysParams.jogCmd.cmd, 0);
  EXPECT_EQ(gRobotPrfMode, kPrfExecute) << "a stop leaves the mode to the jog activity";

  // With a magnitude of 1e-5 the same start with cmd 2 is taken. This places the moving threshold
  // between 1e-5 and 2e-5.
  gRobotAxisMove.nextVel[1] = 1e-5;  // not above the threshold
  jog(1, 2);
  EXPECT_EQ(gTeachMode, 2);
  EXPECT_EQ(gRobotPrfMode, kPrfJogJoint);
}

// The cases are isJoint 2 and cmd values 9 and 255. They are refused with a plain length-2 reply
// rather than an echo, and they leave the mode idle.
TEST_F(JogCommands, InvalidRecordsAndHandTeachingAreRefused) {
  for (const auto& [isJoint, cmd] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{2, 1}, {1, 9}, {0, 255}}) {
    const Packet reply = jog(isJoint, cmd);
    EXPECT_EQ(reply.length, 2);
    EXPECT_EQ(gTeachMode, 0);
    EXPECT_EQ(gRobotPrfMode, kPrfIdle);
  }
  EXPECT_TRUE(logged("Command OnJOGCmd executed...error: cmd.cmd invalid  \r\n"));
  // A record one byte long is built by hand, because jog always sends both bytes.
  EXPECT_EQ(exchange(makePacket(CommandId::JOGCmd, 0x01, {1})).length, 2) << "a one-byte record is invalid too";
  EXPECT_EQ(gRobotPrfMode, kPrfIdle);

  // gHandTeachFlag refuses the start with an echo and also clears gTeachMove.cmd from 3 to 0.
  gHandTeachFlag = 1;
  gTeachMove.cmd = 3;
  const Packet handTeach = jog(1, 1);
  EXPECT_TRUE(echoes(handTeach, 1, 1));
  EXPECT_EQ(gTeachMove.cmd, 0);
  EXPECT_EQ(gTeachMode, 0);
  EXPECT_TRUE(logged("Command OnJOGCmd executed...error: gHandTeachFlag:1  \r\n"));
}

// A jog the kernel took in drag teaching would run when drag ends: refused,
// in either drag state (asked for, or the drives already guided by hand); a
// stop is still taken.
TEST_F(JogCommands, StartIsRefusedInDragTeaching) {
  // The three cases show that gServoMode alone, gIsHandGuiding alone, or both, are each enough to
  // refuse a start.
  struct DragState {
    const char* name;
    std::uint8_t servoMode;
    std::uint8_t handGuiding;
  };
  for (const DragState& drag : {DragState{"asked", 1, 0}, DragState{"guided", 0, 1}, DragState{"both", 1, 1}}) {
    gServoMode = drag.servoMode;
    gIsHandGuiding = drag.handGuiding;
    // The mode and teach state are reset on each pass, so one case's outcome cannot carry into the
    // next.
    gTeachMode = 0;
    gRobotPrfMode = kPrfIdle;
    const Packet refused = jog(1, 1);
    EXPECT_TRUE(echoes(refused, 1, 1)) << drag.name << ": the refusal repeats the request";
    EXPECT_EQ(gTeachMode, 0) << drag.name;
    EXPECT_EQ(gRobotPrfMode, kPrfIdle) << drag.name;
    EXPECT_EQ(gSysParams.jogCmd.cmd, 0) << drag.name;
    EXPECT_EQ(jog(1, 0).length, 2) << drag.name << ": a stop is taken";
  }
  EXPECT_TRUE(logged("Command OnJOGCmd executed...error: cmd:1 in drag teaching  \r\n"));
  // Once both drag flags are cleared, the same request that was refused above is accepted.
  gServoMode = 0;
  gIsHandGuiding = 0;
  EXPECT_EQ(jog(1, 1).length, 2) << "out of drag the jog starts";
  EXPECT_EQ(gTeachMode, 1);
}

TEST_F(JogCommands, StartInInchModeResetsBothInchMovers) {
  // Nonzero inch, jog and soft-limit parameters with a stored record of {1, 1} let Inch() begin a
  // step, as the ASSERT checks. The stored record is then set to a stop.
  gSysParams.inchParams = {1, 1.0f, 1.0f};
  gSysParams.jogJointParams = {{10, 10, 10, 10}, {50, 50, 50, 50}};
  gSysParams.jogCommonParams = {100, 100};
  gSoftLimitPara[0] = 100;
  gSoftLimitPara[4] = -100;
  gSysParams.jogCmd = {1, 1};
  gInchJoint.Inch();  // a step starts
  ASSERT_FALSE(gInchJoint.IsIdle());
  gSysParams.jogCmd = {1, 0};

  // This start returns both gInchJoint and gInchCoord to idle, including gInchCoord, which had no
  // step.
  jog(1, 2);
  EXPECT_TRUE(gInchJoint.IsIdle());
  EXPECT_TRUE(gInchCoord.IsIdle());
  EXPECT_TRUE(logged("Command OnJOGCmd executed... inch Reset  \r\n"));
}

TEST_F(JogCommands, HomingWithoutTheExternalAxisStoresTheByte) {
  // The mode byte is stored unchanged in g_single_joint_mode and echoed in a length-3 reply, and
  // the log prints it in decimal as 11.
  const unsigned char mode = 0x0B;
  const Packet reply = exchange([&](PluginBase& c) { return c.alloc_SetHOMECmd(&mode, 0); });
  EXPECT_EQ(gRobotPrfMode, kPrfHoming);
  EXPECT_EQ(g_single_joint_mode, 0x0B);
  EXPECT_EQ(reply.length, 3);
  EXPECT_EQ(reply.params[0], 0x0B);
  EXPECT_TRUE(logged("home OnHOMECmd: 11\n"));
}

}  // namespace ZELOR_TEST_UNIT
