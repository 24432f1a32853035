// Drive operations of the slide-rail driver against the simulated drive.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/slide_drive/slide_drive_sim.h"
#include "tools/tramlet/limit_state.h"
#include "tools/tramlet/slide_drive.h"

using tramlet_detail::SlideDrive;
using zelor::sim::SlideDriveSim;

namespace ZELOR_TEST_UNIT {

// sim is declared first, so it is constructed before drive, whose initializer reads
// sim.slaveName() to build the device path.
struct Rig {
  SlideDriveSim sim;
  SlideDrive drive{("/dev/" + sim.slaveName()).c_str()};
  // Every register written so far, in order.
  std::size_t writes() {
    // Sums the write logs of all kRegisters registers, so zero means no request reached the
    // simulated drive.
    std::size_t n = 0;
    for (int r = 0; r < SlideDriveSim::kRegisters; ++r) n += sim.writesTo(r).size();
    return n;
  }
};

// Out-of-range halt modes and track types must return -2 and print a message before any transfer,
// leaving every register unwritten.
TEST(TramletDrive, BadArgumentsWriteNothing) {
  Rig rig;
  ASSERT_TRUE(rig.sim.ok());
  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.drive.halt(true, 5), -2);
  EXPECT_EQ(rig.drive.halt(false, -1), -2);
  EXPECT_EQ(rig.drive.setTrackType(3), -2);
  EXPECT_EQ(rig.drive.setTrackType(-1), -2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("halt[108]haltMode 5 is wrong!!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("setTrackType[104]trackType 3 is wrong!!\n"), std::string::npos) << out;
  EXPECT_EQ(rig.writes(), 0u);
}

TEST(TramletDrive, ControlWordOperations) {
  Rig rig;
  ASSERT_TRUE(rig.sim.ok());
  // The word starts at 0x207, which is bit 9 plus bits 0 to 2, so the cases below can show bit 9
  // being cleared.
  ASSERT_EQ(rig.drive.writeControlWord(0x0200 | 7), 1);
  // Track type: bit 5 follows bit 0 of the type, bit 9 is cleared.
  struct Case {
    int type;
    std::uint16_t want;
  };
  // Traced from 0x207: type 1 clears bit 9 and sets bit 5, giving 0x027. Type 2 has bit 0 clear,
  // giving 0x007. Repeating 1 and then 0 shows that each call sets bit 5 afresh rather than adding
  // to it.
  for (const Case& c : {Case{1, 0x27}, Case{2, 0x07}, Case{1, 0x27}, Case{0, 0x07}}) {
    ASSERT_EQ(rig.drive.setTrackType(c.type), 0);
    EXPECT_EQ(rig.sim.holding(65), c.want) << c.type;
  }
  // Halt writes its mode first when switched on; quick stop its mode when active.
  ASSERT_EQ(rig.drive.halt(true, 2), 0);
  EXPECT_EQ(rig.sim.writesTo(67), std::vector<std::uint16_t>{2});
  // Halt on sets bit 8: 0x007 becomes 0x107.
  EXPECT_EQ(rig.sim.holding(65), 0x107);
  ASSERT_EQ(rig.drive.halt(false, 4), 0);
  // Halt off sends no mode, so register 67 still holds one write and mode 4 never reaches the
  // drive.
  EXPECT_EQ(rig.sim.writesTo(67).size(), 1u);
  ASSERT_EQ(rig.drive.quickStop(false, 9), 0);
  // quickStop with false is the active case: mode 9 goes to register 66, and the word drops to
  // 0x003, without bits 2 and 8.
  EXPECT_EQ(rig.sim.holding(66), 9);
  EXPECT_EQ(rig.sim.holding(65), 0x003);
  ASSERT_EQ(rig.drive.quickStop(true, 9), 0);
  EXPECT_EQ(rig.sim.writesTo(66).size(), 1u);
  EXPECT_EQ(rig.sim.holding(65), 0x007);
  // Another register is read, changed and written back.
  rig.sim.setHolding(120, 0x8001);
  ASSERT_EQ(rig.drive.setRegisterBit(120, 4, true), 0);
  // 0x8001 with bit 4 set is 0x8011, because the read first keeps bits 15 and 0.
  EXPECT_EQ(rig.sim.holding(120), 0x8011);
  EXPECT_EQ(rig.drive.controlWord(), 0x007);
}

TEST(TramletDrive, EnableAndSetPointHandshake) {
  Rig rig;
  ASSERT_TRUE(rig.sim.ok());
  // Control word 6, register 68 at 1, then control word 7; isEnable still reads 0 after this and
  // reads 1 only after setEnable.
  rig.drive.writeControlWord(6);
  rig.drive.writeRegister(68, 1);
  rig.drive.writeControlWord(7);
  EXPECT_EQ(rig.drive.isEnable(), 0);
  ASSERT_EQ(rig.drive.setEnable(true), 0);
  EXPECT_EQ(rig.drive.isEnable(), 1);

  testing::internal::CaptureStdout();
  ASSERT_EQ(rig.drive.setPosition(-70000), 0);
  // -70000 is 0xFFFEEE90 as 32 bits: the low word 0xEE90 prints first, then the high word 0xFFFE,
  // and holding32(74) joins them back.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "posi = -70000, hex=0xEE90 0xFFFE\n");
  EXPECT_EQ(rig.sim.holding32(74), -70000);
  // Registers 89 and 93 hold the move's speed and acceleration, as ptpSpeed and pspAccel in the
  // command tests; large values let the move finish inside the two-second wait.
  rig.drive.writeRegister32(89, 1000000);
  rig.drive.writeRegister32(93, 10000000);
  ASSERT_EQ(rig.drive.updatePosition(20), 0);
  // Bit 4 was set until the drive acknowledged it, then cleared.
  const auto cw = rig.sim.writesTo(65);
  ASSERT_GE(cw.size(), 2u);
  // 0x1F is the enabled word 0x0F plus bit 4, so the last two writes show the set-point bit raised
  // and then dropped.
  EXPECT_EQ(cw[cw.size() - 2], 0x1F);
  EXPECT_EQ(cw.back(), 0x0F);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Spins without sleeping until the simulated position reaches the target or two seconds pass;
  // the check after the loop reports a timeout.
  while (rig.sim.input32(4) != -70000 && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_EQ(rig.sim.input32(4), -70000);
  EXPECT_NE(rig.sim.input(2) & 0x400, 0);

  ASSERT_EQ(rig.drive.setEnable(false), 0);
  EXPECT_EQ(rig.drive.isEnable(), 0);
}

TEST(TramletDrive, FailedTransfersAreReported) {
  Rig rig;
  ASSERT_TRUE(rig.sim.ok());
  rig.sim.setMuted(true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.drive.setEnable(true), -1);
  EXPECT_EQ(rig.drive.isEnable(), -1);
  // A failed read during the handshake leaves bit 4 set.
  EXPECT_EQ(rig.drive.updatePosition(1), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("setEnable[102] comm failed!!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[101] comm failed!!\n"), std::string::npos) << out;
  // Bits 3 and 4 both stay set in the word controlWord() reports, although no transfer succeeded.
  EXPECT_EQ(rig.drive.controlWord() & 0x18, 0x18);
}

TEST(TramletDrive, HandshakeTimeOutStillSucceeds) {
  Rig rig;
  ASSERT_TRUE(rig.sim.ok());
  // Not enabled: the drive never acknowledges a set-point.
  testing::internal::CaptureStdout();
  // A handshake timeout still returns 0; only the printed line tells it apart from an
  // acknowledgement.
  EXPECT_EQ(rig.drive.updatePosition(1), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("updatePosition[116]time out\n"), std::string::npos);
  EXPECT_EQ(rig.sim.holding(65) & 0x10, 0);
}

// Trips need 10 beyond a limit (510, -10), and release needs 10 back inside (490, 10). Disabling
// clears the low flags but keeps the state, and re-enabling at 600 leaves flag 1 clear until the
// state changes.
TEST(TramletLimits, HysteresisRules) {
  using tramlet_detail::applyLimitRules;
  struct Step {
    std::int32_t pos;
    bool enabled;
    std::int32_t state;
    std::uint16_t flags;
  };
  // limitNeg 0, limitPos 500.
  const std::vector<Step> walk = {
      {509, true, 0, 0},  {510, true, 1, 1},   {491, true, 1, 1},   {490, true, 0, 0},
      {-9, true, 0, 0},   {-10, true, -1, 2},  {9, true, -1, 2},    {10, true, 0, 0},
      {600, true, 1, 1},  {600, false, 1, 0},  {600, true, 1, 0},   {400, true, 0, 0},
      {-50, true, -1, 2}, {600, true, 1, 3},   {-50, true, -1, 2},  {100, true, 0, 0},
  };
  std::int32_t state = 0;
  std::uint16_t flags = 0x1C;  // other bits are left alone
  for (std::size_t i = 0; i < walk.size(); ++i) {
    // state carries over, so each row depends on those before it. The jump from -1 to 600 leaves
    // flags 3, while the jump back to -50 leaves 2.
    applyLimitRules(walk[i].pos, 500, 0, walk[i].enabled, state, flags);
    EXPECT_EQ(state, walk[i].state) << "step " << i;
    EXPECT_EQ(flags & 3, walk[i].flags) << "step " << i;
    EXPECT_EQ(flags & 0x1C, 0x1C) << "step " << i;
  }
  // Limits at the ends of the int32 range do not overflow.
  state = 0;
  flags = 0;
  // Positions exactly at the int32 ends, with the limits there too, must leave state 0 and every
  // flag clear.
  applyLimitRules(INT32_MAX, INT32_MAX, INT32_MIN, true, state, flags);
  applyLimitRules(INT32_MIN, INT32_MAX, INT32_MIN, true, state, flags);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(flags, 0);
}

}  // namespace ZELOR_TEST_UNIT
