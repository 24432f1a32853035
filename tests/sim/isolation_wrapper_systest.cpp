// The system-test wrapper: private /run and /sys/class, the host-tool stubs,
// and no process of a test outliving it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "tests/harness/process.h"

namespace ZELOR_TEST_UNIT {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST(IsolationWrapper, RunAndSysClassArePrivateAndTheInstallationIsLaidOut) {
  // A fresh tmpfs holds only what the wrapper put there.
  EXPECT_EQ(slurp("/sys/class/thermal/thermal_zone0/temp"), "45000\n");
  // The power input reads "power good"; the reboot line's output is empty.
  EXPECT_EQ(slurp("/sys/class/gpio/gpio203/value"), "1\n");
  EXPECT_EQ(slurp("/sys/class/gpio/gpio203/direction"), "");
  EXPECT_EQ(slurp("/sys/class/gpio/gpio101/value"), "");
  struct stat st{};
  EXPECT_EQ(stat("/sys/class/net", &st), -1) << "the host's /sys/class shows through";
  EXPECT_EQ(stat("/run/lan_udhcpc.pid", &st), -1);
  EXPECT_EQ(stat("/zelor/bin/MODE", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(stat("/zelor/bin/zelorW7Semphore", &st), 0);
  EXPECT_EQ(st.st_size, 0);
  char target[256] = {};
  ASSERT_GT(readlink("/project", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/zelor/userdata/project");
  EXPECT_EQ(stat("/project/settings", &st), 0);
  EXPECT_EQ(getpid(), 1) << "not in a PID namespace of its own";
}

TEST(IsolationWrapper, DhcpStubLogsItsArgumentsAndLeavesAProcessThatIgnoresUserSignals) {
  const auto r = zelor::test::runProcess({"/bin/sh", "-c", "udhcpc -i eth2 -b -p /var/run/lan_udhcpc.pid"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const char* log = std::getenv("ZELOR_HOST_TOOLS_LOG");
  ASSERT_NE(log, nullptr);
  EXPECT_NE(slurp(log).find("udhcpc -i eth2 -b -p /var/run/lan_udhcpc.pid"), std::string::npos);
  const pid_t pid = std::atoi(slurp("/var/run/lan_udhcpc.pid").c_str());
  ASSERT_GT(pid, 1);
  ASSERT_TRUE(alive(pid));
  kill(pid, SIGUSR1);
  kill(pid, SIGUSR2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(alive(pid)) << "the stub ended on SIGUSR1/SIGUSR2";
  kill(pid, SIGKILL);
}

TEST(IsolationWrapper, AProcessATestLeavesRunningEndsWithTheTest) {
  // The wrapper inside the wrapper: its test starts a background process and
  // ends; the background process must be gone too.
  const std::string wrapper = std::string(zelor::test::built::kSourceDir) + "/tests/harness/isolate.sh";
  const auto r = zelor::test::runProcess(
      {wrapper, "/bin/sh", "-c", "sleep 1000 >/dev/null 2>&1 & echo $!"}, {}, std::chrono::seconds(20));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto r2 = zelor::test::runProcess({"/bin/sh", "-c", "pgrep -x sleep || true"});
  EXPECT_EQ(r2.out, "") << "left running: " << r2.out;
}

// The wrapper makes /zelor and /project inside its own root only: run on a
// read-only copy of / that has neither, it still lays the installation out,
// and that / holds the same entries afterwards.
TEST(IsolationWrapper, TheMachinesRootIsLeftAsItWas) {
  const std::string wrapper = std::string(zelor::test::built::kSourceDir) + "/tests/harness/isolate.sh";
  // A root of the machine's top-level entries, without /zelor and /project,
  // read-only; the wrapper runs there.
  const std::string readOnlyRoot = R"sh(set -e
mount -t tmpfs tmpfs /run && mkdir /run/r && mount -t tmpfs tmpfs /run/r
for e in /* /.[!.]*; do
  [ -e "$e" ] || [ -L "$e" ] || continue
  n=${e#/}
  case $n in zelor | project | run) continue ;; esac
  if [ -L "$e" ]; then ln -s "$(readlink "$e")" "/run/r/$n"
  elif [ -d "$e" ]; then mkdir "/run/r/$n" && mount --rbind "$e" "/run/r/$n"
  else : > "/run/r/$n" && mount --bind "$e" "/run/r/$n"; fi
done
mkdir /run/r/run /run/r/.old && cd /run/r && pivot_root . .old && umount -l /.old && rmdir /.old
mount -o remount,ro,bind / && cd /
before=$(ls -A /)
"$0" /bin/sh -c 'echo x > /zelor/bin/probe && readlink /project && test -d /project/settings'
after=$(ls -A /)
[ "$before" = "$after" ] || { echo "the root changed: $after"; exit 1; }
case " $(echo $after) " in *" zelor "* | *" project "*) echo "made on the root: $after"; exit 1 ;; esac
)sh";
  const auto r = zelor::test::runProcess(
      {"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/bash", "-c", readOnlyRoot, wrapper}, {},
      std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "/zelor/userdata/project\n") << r.err;
}

// A checkout or build under /tmp: the program and its working folder lie in
// a fresh folder there. The wrapper binds it into its private /tmp, so the
// program runs, sees its files, and the machine's / is left as it was.
TEST(IsolationWrapper, AProgramAndWorkingFolderUnderTmpRunAndSeeTheirFiles) {
  const std::string wrapper = std::string(zelor::test::built::kSourceDir) + "/tests/harness/isolate.sh";
  char folder[] = "/tmp/zelor-checkout-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  {
    std::ofstream program(dir + "/probe.sh");
    program << "#!/bin/sh\nset -e\npwd\ncat ./notes.txt\ntest -x \"$0\"\n";
  }
  ASSERT_EQ(chmod((dir + "/probe.sh").c_str(), 0755), 0);
  std::ofstream(dir + "/notes.txt") << "kept\n";
  const std::string script = "cd \"$1\" && before=$(ls -A /) && \"$0\" ./probe.sh && after=$(ls -A /) && "
                             "[ \"$before\" = \"$after\" ] || { echo \"the root changed\" >&2; exit 1; }";
  const auto r = zelor::test::runProcess({"/bin/bash", "-c", script, wrapper, dir}, {}, std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, dir + "\nkept\n") << r.err;
}

}  // namespace ZELOR_TEST_UNIT
