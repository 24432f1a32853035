// The simulated slide drive kept across runs: reset() brings it back to the
// drive as made, on the same line.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/wait_for.h"
#include "sim/slide_drive/slide_drive_sim.h"
#include "tools/tramlet/slide_drive.h"

using tramlet_detail::SlideDrive;
using zelor::sim::SlideDriveSim;

TEST(SlideDriveSimReset, BackToTheDriveAsMadeOnTheSameLine) {
  SlideDriveSim sim;
  SlideDriveSim fresh;
  ASSERT_TRUE(sim.ok() && fresh.ok());
  const std::string path = "/dev/" + sim.slaveName();
  {
    // Enabled, moved to a target, a status read and an alarm.
    SlideDrive drive(path.c_str());
    ASSERT_EQ(drive.writeRegister(68, 1), 1);
    ASSERT_EQ(drive.writeRegister32(74, 5000), 2);
    ASSERT_EQ(drive.writeRegister32(89, 100000), 2);
    ASSERT_EQ(drive.writeRegister32(93, 1000000), 2);
    ASSERT_EQ(drive.writeRegister(65, 0x0F), 1);
    ASSERT_EQ(drive.writeRegister(65, 0x1F), 1);
    std::uint16_t status[5] = {};
    ASSERT_EQ(drive.readInputs(1, 5, status), 5);
    sim.setAlarmCode(7);
    sim.setStatusBit14(true);
    sim.setMuted(true);
  }
  ASSERT_GT(sim.statusReads(), 0);
  ASSERT_FALSE(sim.writesTo(65).empty());
  // Half a request left on the line by a master that went away.
  const int stray = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(stray, 0);
  const std::uint8_t half[] = {0x01, 0x04, 0x00};
  ASSERT_EQ(write(stray, half, sizeof half), static_cast<ssize_t>(sizeof half));
  close(stray);
  // The drive has begun to read it: the frame is half in its hands.
  EXPECT_TRUE(zelor::test::waitFor([&] { return sim.unreadBytes() == 0; }, std::chrono::seconds(5)));

  sim.reset();
  EXPECT_EQ(sim.statusReads(), 0);
  for (int r = 0; r < SlideDriveSim::kRegisters; ++r) {
    EXPECT_TRUE(sim.writesTo(r).empty()) << r;
    EXPECT_EQ(sim.holding(r), fresh.holding(r)) << r;
    EXPECT_EQ(sim.input(r), fresh.input(r)) << r;
  }
  // Answered again, with the values of a drive as made.
  SlideDrive drive(path.c_str());
  std::uint16_t got[5] = {};
  std::uint16_t want[5] = {};
  ASSERT_EQ(drive.readInputs(1, 5, got), 5);
  for (int i = 0; i < 5; ++i) want[i] = fresh.input(1 + i);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(sim.statusReads(), 1);
}
