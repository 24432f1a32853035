// The status memory's lock: a waiting P outlives signals and a stop and
// continue, and nothing is held when the semaphore fails.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/fork_child.h"
#include "tests/harness/wait_for.h"
#include "tools/tramlet/status_lock.h"

using namespace zelor::test;
using tramlet_detail::StatusLock;

namespace ZELOR_TEST_UNIT {

// sig is pending for pid (for the process or its thread): not yet taken, so
// not yet the end of a wait.
bool signalPending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ULL << (sig - 1);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
    }
  }
  return false;
}

// A private one-semaphore set, created held (value 0) as if the motion
// library were reading the status.
class HeldSemaphore : public ::testing::Test {
 protected:
  void SetUp() override {
    semId_ = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    ASSERT_GE(semId_, 0);
    ASSERT_EQ(semctl(semId_, 0, SETVAL, 0), 0);
  }
  void TearDown() override {
    if (semId_ >= 0) semctl(semId_, 0, IPC_RMID);
  }

  int value() const { return semctl(semId_, 0, GETVAL); }
  int waiters() const { return semctl(semId_, 0, GETNCNT); }
  bool waiterQueued() const {
    return waitFor([&] { return waiters() == 1; }, kEventDeadline, std::chrono::milliseconds(2));
  }
  void release() {
    sembuf v{0, 1, 0};
    ASSERT_EQ(semop(semId_, &v, 1), 0);
  }

  int semId_ = -1;
};

TEST_F(HeldSemaphore, WaitingPGoesOnAfterAnInterruption) {
  struct Case {
    const char* name;
    std::function<void(pid_t)> interrupt;
  };
  const std::vector<Case> cases = {
      {"signal with a handler",
       [](pid_t child) {
         ASSERT_EQ(kill(child, SIGUSR1), 0);
         ASSERT_TRUE(waitFor([child] { return !signalPending(child, SIGUSR1); }, kEventDeadline));
       }},
      {"stop and continue",
       [](pid_t child) {
         ASSERT_EQ(kill(child, SIGSTOP), 0);
         int status = 0;
         ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
         ASSERT_TRUE(WIFSTOPPED(status));
         ASSERT_EQ(kill(child, SIGCONT), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(value(), 0);
    const int set = semId_;
    const pid_t child = forkChild([set] {
      // Without SA_RESTART; a waiting semop is never restarted anyway.
      struct sigaction sa {};
      sa.sa_handler = [](int) {};
      sigemptyset(&sa.sa_mask);
      sigaction(SIGUSR1, &sa, nullptr);
      if (tramlet_detail::sem_p(set) != 1) return 1;
      // Held: the holder's release went to this waiter, nothing more.
      if (semctl(set, 0, GETVAL) != 0) return 2;
      return tramlet_detail::sem_v(set) == 1 ? 0 : 3;
    });
    ASSERT_TRUE(waiterQueued());
    c.interrupt(child);

    // Waiting again, and the semaphore still held by the test alone.
    EXPECT_TRUE(waiterQueued()) << "P gave up its wait";
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the waiter ended while the semaphore was held";
    EXPECT_EQ(value(), 0);

    release();
    EXPECT_EQ(waitExit(child), 0);
    EXPECT_EQ(value(), 1) << "one P, one V: back to free, never above";
    sembuf p{0, -1, 0};
    ASSERT_EQ(semop(semId_, &p, 1), 0);  // held again for the next case
  }
}

TEST_F(HeldSemaphore, LockHoldsTheSemaphoreUntilUnlock) {
  release();
  StatusLock lock(semId_);
  ASSERT_TRUE(lock.lock());
  EXPECT_EQ(value(), 0);
  lock.unlock();
  EXPECT_EQ(value(), 1);
}

TEST_F(HeldSemaphore, FailedSemaphoreLeavesNothingHeld) {
  StatusLock lock(semId_);
  ASSERT_EQ(semctl(semId_, 0, IPC_RMID), 0);
  semId_ = -1;

  testing::internal::CaptureStdout();
  EXPECT_FALSE(lock.lock());
  // The mutex was given back: another thread gets as far as the semaphore.
  auto other = std::async(std::launch::async, [&] { return lock.lock(); });
  ASSERT_EQ(other.wait_for(kEventDeadline), std::future_status::ready) << "the mutex stayed locked";
  EXPECT_FALSE(other.get());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("sem_p: "), 0u) << out;
  EXPECT_EQ(out.find("sem_p: ", 1), std::string::npos) << "one line for a run of failures:\n" << out;
}

}  // namespace ZELOR_TEST_UNIT
