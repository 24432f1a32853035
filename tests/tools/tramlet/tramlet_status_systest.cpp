// The axis status tramlet publishes every 30 ms: limits with hysteresis,
// alarms, position and the jog stop at a limit.
#include <string>

#include <gtest/gtest.h>

#include "tests/tools/tramlet/support/tramlet_rig.h"

using namespace zelor::test;
using namespace ExterAxisRTU;

namespace ZELOR_TEST_UNIT {

// Forces the drive's position and waits until a pass has published it.
bool forceAndPublish(TramletRig& rig, std::int32_t pulses) {
  rig.drive().forcePosition(pulses);
  return rig.waitStatus([pulses](const auto& s) { return s.position == static_cast<float>(pulses); });
}

TEST(TramletStatus, SoftwareLimitsWithHysteresis) {
  AxisFiles::unit().write();
  TramletRig rig;
  rig.start();
  ASSERT_TRUE(rig.startedUp()) << rig.output();
  ASSERT_TRUE(rig.enable(1));

  struct Step {
    std::int32_t pos;
    std::uint16_t bits;
  };
  for (const Step& s : {Step{509, 0}, Step{510, 1}, Step{491, 1}, Step{490, 0}, Step{-10, 2}, Step{10, 0}}) {
    ASSERT_TRUE(forceAndPublish(rig, s.pos)) << s.pos;
    // One more pass at the same position settles the flags.
    const std::uint32_t reads = static_cast<std::uint32_t>(rig.drive().statusReads());
    ASSERT_TRUE(waitFor([&] { return rig.drive().statusReads() >= reads + 2; }, kEventDeadline));
    EXPECT_EQ(rig.status().alarmFlags & 3, s.bits) << "at " << s.pos;
  }

  // Disabling beyond a limit clears the flag at the next pass.
  ASSERT_TRUE(forceAndPublish(rig, 600));
  ASSERT_TRUE(rig.waitStatus([](const auto& s) { return (s.alarmFlags & 1) != 0; }));
  ASSERT_TRUE(rig.send(kMsgSetting, kCmdEnable, 0, 2));
  EXPECT_TRUE(rig.waitStatus([](const auto& s) { return (s.statusWord & 4) == 0 && (s.alarmFlags & 3) == 0; }));
}

TEST(TramletStatus, JogIntoTheLimitIsStopped) {
  AxisFiles::unit().write();
  TramletRig rig;
  auto& drive = rig.drive();
  rig.start();
  ASSERT_TRUE(rig.startedUp()) << rig.output();
  ASSERT_TRUE(rig.enable(1));

  ASSERT_TRUE(forceAndPublish(rig, 480));
  ASSERT_TRUE(rig.send(kMsgMotion, kCmdJog, 1, 2));
  ASSERT_TRUE(waitFor([&] { return drive.holding(68) == 3; }, kEventDeadline));
  // Stopped by the status worker within a pass of entering the limit zone.
  ASSERT_TRUE(waitFor([&] { return drive.holding(68) == 1; }, kEventDeadline)) << rig.output();
  EXPECT_EQ(drive.holding32(116), 0);
  EXPECT_TRUE(rig.waitStatus([](const auto& s) { return (s.alarmFlags & 1) != 0; }));
  ASSERT_TRUE(waitFor([&] { return drive.input32(6) == 0; }, kEventDeadline));
  EXPECT_LE(drive.input32(4), 520);

  // A jog out of the limit runs on.
  ASSERT_TRUE(rig.send(kMsgMotion, kCmdJog, -1, 3));
  ASSERT_TRUE(waitFor([&] { return drive.input32(4) < 470; }, kEventDeadline)) << rig.output();
  EXPECT_EQ(drive.holding(68), 3);
  EXPECT_EQ(drive.holding32(116), -100);
  EXPECT_TRUE(rig.waitStatus([](const auto& s) { return (s.alarmFlags & 3) == 0; }));
}

TEST(TramletStatus, AlarmsStayUntilFaultReset) {
  AxisFiles::unit().write();
  TramletRig rig;
  auto& drive = rig.drive();
  rig.start();
  ASSERT_TRUE(rig.startedUp()) << rig.output();
  ASSERT_TRUE(rig.enable(1));

  drive.setMuted(true);
  EXPECT_TRUE(rig.waitStatus([](const auto& s) { return (s.alarmFlags & 4) != 0; }, kEventDeadline));
  drive.setMuted(false);
  const long reads = drive.statusReads();
  ASSERT_TRUE(waitFor([&] { return drive.statusReads() >= reads + 3; }, kEventDeadline));
  EXPECT_NE(rig.status().alarmFlags & 4, 0) << "communication failure is kept";

  drive.setStatusBit14(true);
  EXPECT_TRUE(rig.waitStatus([](const auto& s) { return (s.alarmFlags & 0x10) != 0 && (s.statusWord & 0x4000) != 0; }));
  ASSERT_TRUE(rig.send(kMsgSetting, kCmdClearAlarm, 0, 2));
  EXPECT_TRUE(rig.waitStatus([](const auto& s) { return s.alarmFlags == 0; }, kEventDeadline)) << rig.output();
}

// A stop and continue ends the status worker's wait on the semaphore the link
// holds (EINTR); the worker waits again and never writes or gives back what it
// does not hold.
TEST(TramletStatus, StopAndContinueWhileTheLinkHoldsTheSemaphore) {
  AxisFiles::unit().write();
  TramletRig rig;
  rig.start();
  ASSERT_TRUE(rig.startedUp()) << rig.output();
  const int set = rig.semId();
  auto waiters = [set] { return semctl(set, 0, GETNCNT); };

  ASSERT_TRUE(rig.holdStatus());
  ASSERT_TRUE(waitFor([&] { return waiters() == 1; }, kEventDeadline)) << "the worker queues on the semaphore";
  ASSERT_EQ(kill(rig.pid(), SIGSTOP), 0);
  ASSERT_TRUE(waitFor([&] { return waiters() == 0; }, kEventDeadline)) << "the stop ends the wait";
  ASSERT_EQ(kill(rig.pid(), SIGCONT), 0);
  EXPECT_TRUE(waitFor([&] { return waiters() == 1; }, kEventDeadline)) << "the worker waits again";
  EXPECT_EQ(semctl(set, 0, GETVAL), 0) << "raised by a worker that did not hold it";
  rig.releaseStatus();

  ASSERT_TRUE(forceAndPublish(rig, 123));
  EXPECT_LE(semctl(set, 0, GETVAL), 1);
  EXPECT_TRUE(rig.running());
}

TEST(TramletStatus, PolarityAndPollRate) {
  AxisFiles{}.write();  // inverted motor, 18204 pulses per degree
  TramletRig rig;
  auto& drive = rig.drive();
  rig.start();
  ASSERT_TRUE(rig.startedUp()) << rig.output();
  drive.forcePosition(36408);
  EXPECT_TRUE(rig.waitStatus([](const auto& s) { return s.position == -2.0f; })) << rig.status().position;

  const long before = drive.statusReads();
  std::this_thread::sleep_for(1s);  // the measured interval
  EXPECT_GE(drive.statusReads() - before, 10);
}

}  // namespace ZELOR_TEST_UNIT
