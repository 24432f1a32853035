// Whether a lock holder can still give its lock back.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/common/transport/holder_liveness.h"
#include "tests/harness/fork_child.h"

namespace ZELOR_TEST_UNIT {

using zelor::common::transport::HolderGone;

// A child that sleeps until killed.
pid_t sleeper() {
  // The child only leaves its pause loop when a signal ends it; the return is never reached and
  // only gives the lambda an int result.
  return zelor::test::forkChild([] {
    for (;;) pause();
    return 0;
  });
}

// Only a process that has ended counts as gone: this process, the pid 0 used for "no holder", the
// non-pid -1 and pid 1 all report false.
TEST(HolderLiveness, OnlyEndedProcessesAreGone) {
  EXPECT_FALSE(HolderGone(getpid())) << "this process";
  EXPECT_FALSE(HolderGone(0)) << "no holder recorded";
  EXPECT_FALSE(HolderGone(-1)) << "not a pid";
  EXPECT_FALSE(HolderGone(1)) << "a process of another owner may exist without being signalable";

  // The child is taken through running, stopped, ended but unreaped, and reaped, checking
  // HolderGone at each stage.
  const pid_t child = sleeper();
  ASSERT_GT(child, 0);
  EXPECT_FALSE(HolderGone(child)) << "running";
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  siginfo_t info{};
  // WNOWAIT waits until the child has really stopped without consuming that state, so the next
  // check sees a stopped process and not one still stopping.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WNOWAIT), 0);
  EXPECT_FALSE(HolderGone(child)) << "stopped";
  ASSERT_EQ(kill(child, SIGKILL), 0);
  // Waiting with WNOWAIT leaves the killed child as an unreaped zombie, which is the case the next
  // check covers; waitExit then reaps it.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(HolderGone(child)) << "ended, waiting to be reaped";
  EXPECT_EQ(zelor::test::waitExit(child), 128 + SIGKILL);
  EXPECT_TRUE(HolderGone(child)) << "ended and reaped";
}

}  // namespace ZELOR_TEST_UNIT
