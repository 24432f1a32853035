// Programs started through the launch helper: whatever the parent's threads
// block or ignore, the child starts with an empty mask and default actions;
// the shell roads give system()'s and popen()'s results.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lib/common/process/shell.h"
#include "lib/common/process/spawn.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

namespace process = zelor::common::process;
using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The hexadecimal mask of one "Sig...:" line of a /proc status text.
unsigned long long maskOf(const std::string& status, const std::string& field) {
  const std::size_t at = status.find("\n" + field + ":");
  if (at == std::string::npos) return ~0ULL;
  return std::strtoull(status.c_str() + at + field.size() + 2, nullptr, 16);
}

process::SpawnOptions options(const std::string& dir, bool searchPath, bool closeDescriptors) {
  process::SpawnOptions o;
  o.dir = dir;
  o.searchPath = searchPath;
  o.closeDescriptors = closeDescriptors;
  return o;
}

// A file of the test's own, removed with the object.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/spawn_test_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The parent as brevan's threads are: SIGINT and SIGTERM blocked; and SIGUSR1
// ignored besides. Put back with the object.
class HostileParent {
 public:
  HostileParent() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &oldMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, &oldUsr1_);
  }
  ~HostileParent() {
    sigaction(SIGUSR1, &oldUsr1_, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }

 private:
  sigset_t oldMask_{};
  struct sigaction oldUsr1_ {};
};

TEST(Spawn, ChildrenStartWithAnEmptyMaskAndDefaultActions) {
  const HostileParent parent;
  struct Road {
    const char* name;
    // The child's /proc status text.
    std::function<std::string()> status;
  };
  // The shell roads read cat's own status: cat starts with the mask the shell
  // was given, while the shell itself blocks every signal for a moment each
  // time it waits for a child, which a read of /proc/$$ can catch.
  const Road roads[] = {
      {"argv program",
       [] {
         const pid_t pid = process::Spawn({"sleep", "30"}, options("", true, false));
         if (pid < 0) return std::string("(not started)");
         std::string status;
         zelor::test::waitFor(
             [&] {
               status = readFile("/proc/" + std::to_string(pid) + "/status");
               return status.find("Name:\tsleep") != std::string::npos;
             },
             5s);
         kill(pid, SIGKILL);
         process::WaitChild(pid);
         return status;
       }},
      {"argv program in a folder, descriptors closed",
       [] {
         const TempFile out;
         const pid_t pid =
             process::Spawn({"/bin/sh", "-c", "cat /proc/self/status > " + out.path()}, options("/", false, true));
         if (pid < 0) return std::string("(not started)");
         process::WaitChild(pid);
         return readFile(out.path());
       }},
      {"shell line",
       [] {
         const TempFile out;
         process::RunShell("cat /proc/self/status > " + out.path());
         return readFile(out.path());
       }},
      {"captured shell line", [] { return process::CaptureShell("cat /proc/self/status").value_or("(not started)"); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const std::string status = road.status();
    ASSERT_NE(status.find("SigBlk:"), std::string::npos) << status;
    EXPECT_EQ(maskOf(status, "SigBlk"), 0u) << status;
    EXPECT_EQ(maskOf(status, "SigIgn"), 0u) << status;
  }
}

// The "Cpus_allowed_list:" value of a /proc status text.
std::string processorsOf(const std::string& status) {
  const std::string field = "\nCpus_allowed_list:\t";
  const std::size_t at = status.find(field);
  if (at == std::string::npos) return "(none)";
  const std::size_t from = at + field.size();
  return status.substr(from, status.find('\n', from) - from);
}

TEST(Spawn, AChildOfAPinnedThreadRunsOnTheMainThreadsProcessors) {
  cpu_set_t main;
  ASSERT_EQ(sched_getaffinity(getpid(), sizeof main, &main), 0);
  if (CPU_COUNT(&main) < 2) GTEST_SKIP() << "one processor: nothing to pin apart";
  int first = 0;
  while (!CPU_ISSET(first, &main)) ++first;
  const std::string expected = processorsOf(readFile("/proc/self/status"));

  std::string childs;
  std::string pinnedAfter;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    const TempFile out;
    process::RunShell("cat /proc/$$/status > " + out.path());
    childs = processorsOf(readFile(out.path()));
    cpu_set_t now;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof now, &now), 0);
    pinnedAfter = CPU_EQUAL(&now, &one) ? "pinned" : "changed";
  }).join();
  EXPECT_EQ(childs, expected);
  EXPECT_EQ(pinnedAfter, "pinned") << "the starting thread lost its own pin";
}

TEST(Spawn, ShellResultsAreSystemsAndPopens) {
  EXPECT_EQ(process::RunShell("exit 3"), 3 << 8);
  EXPECT_EQ(process::RunShell("true"), 0);
  const int killed = process::RunShell("kill -TERM $$");
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGTERM) << killed;
  EXPECT_EQ(process::CaptureShell("printf 'a\\nb\\n'; echo err >&2"), std::optional<std::string>("a\nb\n"));
  EXPECT_EQ(process::CaptureShell("exit 1"), std::optional<std::string>(""));

  const TempFile folder;
  const std::string dir = folder.path() + ".d";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const TempFile out;
  const pid_t pid = process::Spawn({"/bin/sh", "-c", "pwd > " + out.path()}, options(dir, false, false));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(process::WaitChild(pid), 0);
  EXPECT_EQ(readFile(out.path()), dir + "\n");
  rmdir(dir.c_str());

  errno = 0;
  EXPECT_EQ(process::Spawn({"/nonexistent/program"}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(process::Spawn({"no-such-program-anywhere"}, options("", true, false)), -1);
  EXPECT_EQ(process::Spawn({}), -1);
}

// With SIGCHLD ignored the system reaps the shell: the run still returns only
// once the line has ended, and says that its status is lost.
TEST(Spawn, ShellRunWaitsForTheEndAlsoWhenChildrenAreReapedBySystem) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
  const TempFile marker;
  unlink(marker.path().c_str());
  errno = 0;
  const int status = process::RunShell("sleep 0.3; : > " + marker.path());
  const int error = errno;
  const bool ended = access(marker.path().c_str(), F_OK) == 0;
  const std::optional<std::string> captured = process::CaptureShell("sleep 0.2; echo late");
  sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(error, ECHILD);
  EXPECT_TRUE(ended) << "returned before the line had ended";
  EXPECT_EQ(captured, std::optional<std::string>("late\n"));
}

}  // namespace ZELOR_TEST_UNIT
