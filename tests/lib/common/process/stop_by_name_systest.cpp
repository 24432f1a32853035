// The stop by exact name: every process named so ends before the call
// returns, by SIGTERM or, after the grace time, by SIGKILL; a process whose
// name only contains the name is never signalled.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/process/proc_entry.h"
#include "lib/common/process/stop_by_name.h"
#include "tests/harness/fork_child.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

namespace process = zelor::common::process;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Term { kDefault, kIgnored, kBlocked };

// A child of the test named name that waits for ever; with SIGTERM ignored
// or blocked when asked. Named by the time the call returns.
pid_t namedChild(const std::string& name, Term term) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = zelor::test::forkChild([&] {
    if (term == Term::kIgnored) signal(SIGTERM, SIG_IGN);
    if (term == Term::kBlocked) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGTERM);
      sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    prctl(PR_SET_NAME, name.c_str());
    (void)!write(ready[1], "x", 1);
    for (;;) pause();
    return 0;
  });
  close(ready[1]);
  char byte = 0;
  (void)!read(ready[0], &byte, 1);
  close(ready[0]);
  return pid;
}

bool has(const std::vector<pid_t>& pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

// The signal that ended the child, 0 while it runs (it is then killed and
// reaped here), -1 when it ended otherwise.
int endingSignal(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    zelor::test::waitExit(pid);
    return 0;
  }
  zelor::test::forgetOwnChild(pid);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(StopByName, EndsEveryProcessOfTheExactNameAndNoOther) {
  struct Row {
    const char* name;
    Term term;
    // 0: must still run afterwards.
    int endsBy;
  };
  const Row rows[] = {
      {"lua", Term::kDefault, SIGTERM},   {"lua", Term::kDefault, SIGTERM}, {"lua", Term::kIgnored, SIGKILL},
      {"lua", Term::kBlocked, SIGKILL},   {"plualogger", Term::kDefault, 0}, {"evaluate", Term::kDefault, 0},
      {"lua5", Term::kDefault, 0},        {"Lua", Term::kDefault, 0},        {"luac", Term::kDefault, 0},
  };
  // A lua that has ended but is not reaped yet is gone already.
  const pid_t zombie = zelor::test::forkChild([] {
    prctl(PR_SET_NAME, "lua");
    return 0;
  });
  ASSERT_TRUE(zelor::test::waitFor([&] { return process::ProcessGone(zombie); }, zelor::test::kEventDeadline));
  std::vector<pid_t> pids;
  for (const Row& row : rows) {
    pids.push_back(namedChild(row.name, row.term));
    ASSERT_GT(pids.back(), 0);
    ASSERT_EQ(process::ProcessName(pids.back()), std::optional<std::string>(row.name));
  }

  const auto grace = 700ms;
  const auto start = Clock::now();
  const process::StopReport report = process::StopByName("lua", grace, zelor::test::kEventDeadline);
  const auto took = Clock::now() - start;

  EXPECT_TRUE(report.allGone()) << process::Describe(report);
  EXPECT_GE(took, grace) << "SIGKILL came before the grace time";
  EXPECT_FALSE(has(report.found, zombie));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(std::string(row.name) + " #" + std::to_string(i));
    EXPECT_EQ(has(report.found, pids[i]), row.endsBy != 0) << process::Describe(report);
    EXPECT_EQ(has(report.killed, pids[i]), row.endsBy == SIGKILL) << process::Describe(report);
    EXPECT_EQ(endingSignal(pids[i]), row.endsBy);
  }
  zelor::test::waitExit(zombie);
}

TEST(ProcessGone, NotWhileAThreadRunsAfterTheFirstEnded) {
  const pid_t pid = zelor::test::forkChild([] {
    std::thread([] {
      for (;;) pause();
    }).detach();
    // The first thread alone ends (no unwinding through the test's frames).
    syscall(SYS_exit, 0);
    return 0;
  });
  ASSERT_GT(pid, 0);
  // The first thread is a zombie; the process runs on.
  ASSERT_TRUE(zelor::test::waitFor(
      [&] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string stat(std::istreambuf_iterator<char>(in), {});
        const std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
      },
      zelor::test::kEventDeadline));
  EXPECT_FALSE(process::ProcessGone(pid));
  kill(pid, SIGKILL);
  zelor::test::waitExit(pid);
  EXPECT_TRUE(process::ProcessGone(pid));
}

TEST(StopByName, ReturnsAtOnceWhenNoneRunsOrAllEndOnTheFirstSignal) {
  const process::StopReport none = process::StopByName("lua", 5s, 5s);
  EXPECT_TRUE(none.found.empty() && none.allGone()) << process::Describe(none);

  const pid_t pid = namedChild("lua", Term::kDefault);
  const auto start = Clock::now();
  const process::StopReport report = process::StopByName("lua", 5s, 5s);
  EXPECT_LT(Clock::now() - start, 5s) << "waited out the grace time for a process that had ended";
  EXPECT_EQ(report.found, std::vector<pid_t>{pid});
  EXPECT_TRUE(report.killed.empty());
  EXPECT_EQ(endingSignal(pid), SIGTERM);
}

}  // namespace ZELOR_TEST_UNIT
