// A homing redefines the joints where the arm stands: the kernel plans what
// comes after it from the homed joints. A move sent while the drives home
// waits for the homing's end, and a move paused on the old joints does not
// resume on the new ones.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "tests/algs/support/cycle_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr unsigned char kAllJoints = 0x0F;
constexpr std::uint8_t kJointMove = 4;     // absolute joints
constexpr std::uint8_t kJointOffsets = 6;  // joint offsets from the last target

constexpr int kTailCycles = 100;

using Joints = std::array<double, 4>;

std::string text(const Joints& j) {
  return std::to_string(j[0]) + ", " + std::to_string(j[1]) + ", " + std::to_string(j[2]) + ", " + std::to_string(j[3]);
}

class HomingReplan : public CycleRig {
 protected:
  void SetUp() override {
    CycleRig::SetUp();
    Start();
    Enable();
    send([](PluginBase& c) { return c.alloc_SetQueuedCmdStartExec(); });
  }

  template <typename Builder>
  void send(Builder&& builder) {
    client.post(builder);
    Cycle();
  }
  void move(std::uint8_t mode, const Joints& j) {
    const tagPTPCmd cmd{mode, static_cast<float>(j[0]), static_cast<float>(j[1]), static_cast<float>(j[2]),
                        static_cast<float>(j[3])};
    send([&](PluginBase& c) { return c.alloc_SetPTPCmd(&cmd, 1); });
  }
  void home() {
    send([](PluginBase& c) { return c.alloc_SetHOMECmd(&kAllJoints, 0); });
  }

  Joints actual() {
    Joints j{};
    for (int i = 0; i < 4; ++i) j[i] = joint(i).m_ActPosition;
    return j;
  }
  static bool near(const Joints& a, const Joints& b) {
    for (int i = 0; i < 4; ++i) {
      if (!(std::fabs(a[i] - b[i]) < 1e-4)) return false;
    }
    return true;
  }
  // Cycles until no homing or move runs and nothing waits (at most `limit`).
  void settle(int limit = 3000) {
    for (int i = 0; i < limit; ++i) {
      Cycle();
      const std::uint32_t packed = gPackedCmdQueue.count;
      const std::uint32_t planned = gPreDealDataQueue.count;
      if (gRobotPrfMode != kPrfHoming && gCmdFinishFlag != 0 && packed == 0 && planned == 0) {
        // The set points' last smoothing cycles.
        Cycle(kTailCycles);
        return;
      }
    }
    const std::uint32_t packed = gPackedCmdQueue.count;
    const std::uint32_t planned = gPreDealDataQueue.count;
    ADD_FAILURE() << "still busy: mode " << static_cast<int>(gRobotPrfMode) << ", finished "
                  << static_cast<int>(gCmdFinishFlag) << ", " << packed << " queued, " << planned << " planned, at "
                  << text(actual());
  }
};

TEST_F(HomingReplan, AMoveSentWhileTheDrivesHomeStartsFromTheHomedJoints) {
  const Joints before = actual();
  ASSERT_FALSE(near(before, Joints{0, 0, 0, 0}));
  home();
  ASSERT_EQ(gRobotPrfMode, kPrfHoming) << "the drives take some cycles to home";
  move(kJointOffsets, Joints{5, 0, 0, 0});
  EXPECT_EQ(gRobotPrfMode, kPrfHoming) << "the move started during the homing";
  settle();
  EXPECT_FALSE(AlarmSysCheck() != 0);
  EXPECT_TRUE(near(actual(), Joints{5, 0, 0, 0})) << text(actual()) << " (before the homing " << text(before) << ")";

  // And the next one from there, as before any homing.
  move(kJointOffsets, Joints{0, 5, 0, 0});
  settle();
  EXPECT_TRUE(near(actual(), Joints{5, 5, 0, 0})) << text(actual());
}

TEST_F(HomingReplan, AMovePausedBeforeTheHomingDoesNotResumeAfterIt) {
  move(kJointMove, Joints{40, 60, 80, 30});
  Cycle(60);
  ASSERT_EQ(gRobotPrfMode, kPrfExecute) << "the move runs";
  send([](PluginBase& c) { return c.alloc_SetQueuedCmdStopExec(); });
  for (int i = 0; i < 1000 && (gPauseCmdFlag == 0 || gRobotPrfMode != kPrfIdle); ++i) Cycle();
  ASSERT_NE(gPauseCmdFlag, 0) << "paused";
  ASSERT_EQ(gRobotPrfMode, kPrfIdle) << "at rest";

  home();
  settle();
  ASSERT_TRUE(near(actual(), Joints{0, 0, 0, 0})) << text(actual());
  EXPECT_EQ(gPauseCmdFlag, 0);

  // A start runs no remainder of the paused move: it would begin on the old
  // joints, a jump away from where the arm stands.
  send([](PluginBase& c) { return c.alloc_SetQueuedCmdStartExec(); });
  settle();
  EXPECT_TRUE(near(actual(), Joints{0, 0, 0, 0})) << text(actual());
  move(kJointOffsets, Joints{0, 0, 0, 7});
  settle();
  EXPECT_TRUE(near(actual(), Joints{0, 0, 0, 7})) << text(actual());
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
