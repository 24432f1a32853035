// The run command's terminal filter, fed a day's kinds of line: it shows the
// run's own lines, warnings and errors, refusals, alarms and the clients that
// come and go, drops the information chatter, and writes every line into its
// log file; --all shows everything; Ctrl-C leaves it running to the end of
// its input.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "tests/harness/process.h"
#include "tests/harness/wait_for.h"

extern char** environ;

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr const char* kLog = "/tmp/run_filter.log";

std::string readFile(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log file's lines without the time of day in front of each.
std::vector<std::string> loggedLines() {
  static const std::regex stamp("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} ");
  std::vector<std::string> out;
  std::istringstream in(readFile(kLog));
  for (std::string line; std::getline(in, line);) {
    out.push_back(std::regex_search(line, stamp) ? line.substr(13) : "NO TIME: " + line);
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct Line {
  const char* text;
  bool shown;
};

// One of each kind, in a day's order (channel 15's pattern: date, channel, level).
const Line kDay[] = {
    {"[initMSQ] this->msq = 3", false},
    {"this is Brevanor!", false},
    {"[Quillon] change this stream to fifo .....  ", false},
    {"", false},
    {"plc host: RTSCreateParameter returned 1 (the project's emergency-stop decelerations are set)", true},
    {"[brevan]  waiting for a vaild value ... 299", false},
    {"[brevan] [Segment::AcquireBlockToRead] index:[4], fail times:0 >>>>>>>>>> ", false},
    {"[brevan] [DEBUG|st_fanCtrl_load@../../utils/json/function_settings.cpp,262] alarmThreshold:109", false},
    {"[brevan] [tcpDispenser::_send] client 1 socket:17 send return = -1!", false},
    {"controller running (pids 10 11 12 13); Ctrl-C stops it", true},
    {"[brevan] [TCPServer_TCPIP::waitConnect] port:29999 accepted connection from ip:127.0.0.1 port:40312", true},
    {"[ch15] [2026-05-01 10:00:00.001] [15] [info] [CallProcess#140] tcpipCall::CallProcess 177;", false},
    {"[ch15] [2026-05-01 10:00:00.002] [15] [info] [CallProcess#148] ret : 13 ,errno : 0 ---- str:Success , buf : "
     "EnableRobot()",
     false},
    // The rest of a reply of several lines that an information line logs.
    {"[ch15]+ },GetErrorID();", false},
    {"[ch08] [INFO][algs/src/common/command@OnQueuedCmdStopClearExec()#61] Command OnQueuedCmdStopClearExec "
     "EMERGENCY_STOP 0",
     false},
    {"[ch09] [INFO][algs/src/common/cycle@EnableCheck()#137] run ERR_OTHER_ENBLE_sucess!!!!!!", false},
    {"[ch15] last message repeated 4 times", false},
    {"[ch15] [2026-05-01 10:00:02.100] [15] [info] [callFunction#86] it is not in TCP mode,it is tp", true},
    {"[ch15] [2026-05-01 10:00:03.000] [15] [warning] [refusedByMode#26] /project/teachFileUpdate refused in "
     "automatic mode",
     true},
    {"[ch15] [2026-05-01 10:00:04.000] [15] [error] [refuseEnable#237] enable refused: the pendant's emergency stop "
     "is pressed",
     true},
    {"[ch15] last message repeated 2 times", true},
    {"[ch08] [INFO][algs/src/common/command@OnQueuedCmdStartExec()#70] 3364:runQueuedCmd:0, gRobotPrfMode:10, "
     "AlarmSysCheckAll:0 gCmdFinishFlag:1 ",
     false},
    {"cmd PTP JointParams: 300.000 2000.000 20000.000", false},
    {"[ch15] [2026-05-01 10:00:05.000] [15] [info] [getAlarmStatus#173] GET algs ALARMS: alarm ID: 17", true},
    {"\t[", false},
    {"\t\t17", false},
    {"[ch15] [2026-05-01 10:00:05.000] [15] [info] [protoExchange#291] [protoExchange], alarm is happened!", true},
    {"[ch15] [2026-05-01 10:00:09.000] [15] [info] [getAlarmStatus#175] Clear algs ALARMS: alarm ID: 17", true},
    {"[brevan] [tcpDispenser::ListenProcss] local port:30004  accepted an new connection ip:127.0.0.1,port:50000",
     true},
    {"[brevan] [tcpDispenser] client 0 socket:9 left, slot freed", true},
    {"[brevan] [tcpipCall] port:29999 client ended (closed by the peer), the port takes the next one", true},
    {"[brevan] [closeRwfd] enter sockrwfd = 9 ", false},
    {"[brevan] last message repeated 3 times", false},
    {"[ch15] [2026-05-01 10:00:06.000] [15] [info] [dispatch#301] 127.0.0.1:40400 POST uri : /interface/go", false},
    {"/work/scripts/run-processes.sh: line 262:    11 Killed                  \"$build/sim/zelor-plc-host\"", true},
    {"[quillon] New connection from 127.0.0.1:54975 on socket 33", true},
    {"run-processes.sh: zelor-plc-host (pid 11) was killed by signal 9 (KILL); stopping the others", true},
    {"==12==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010", true},
    {"plc host: cycles 13837 overruns 17", true},
    {"controller stopped", true},
};

TEST(RunFilter, ShowsWhatTheControllerDoesAndLogsEveryLine) {
  std::vector<std::string> all;
  std::vector<std::string> shown;
  for (const Line& line : kDay) {
    all.push_back(line.text);
    if (line.shown) shown.push_back(line.text);
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const std::vector<std::string>& terminal;
  };
  const Case cases[] = {
      {"filtered", {built::kRunFilter, "--log", kLog}, shown},
      {"--all", {built::kRunFilter, "--log", kLog, "--all"}, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(kLog);
    const ProcessResult r = runProcess(c.args, joined(all));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, joined(c.terminal));
    // The file has every line, the empty one too; the repeat counts are
    // the source's own lines and are kept as they came.
    EXPECT_EQ(loggedLines(), all);
  }
  unlink(kLog);
}

// A day's short-lived clients: the terminal shows the first client's lines
// and then how many more came, before the run's next line; the file has each.
TEST(RunFilter, FoldsShortLivedClientsAndLogsEveryLine) {
  unlink(kLog);
  std::vector<std::string> all;
  for (int i = 0; i < 100; ++i) {
    all.push_back("[brevan] [TCPServer_TCPIP::waitConnect] port:29999 accepted connection from ip:127.0.0.1 port:" +
                  std::to_string(40000 + i));
    all.push_back("[brevan] [tcpipCall] port:29999 client ended (closed by the peer), the port takes the next one");
  }
  all.push_back("controller stopped");
  const ProcessResult r = runProcess({built::kRunFilter, "--log", kLog}, joined(all));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, joined({all[0], all[1],
                           "[brevan] 99 more client lines like: [TCPServer_TCPIP::waitConnect] port:29999 accepted "
                           "connection from ip:127.0.0.1 port:40099",
                           "[brevan] 99 more client lines like: [tcpipCall] port:29999 client ended (closed by the "
                           "peer), the port takes the next one",
                           "controller stopped"}));
  EXPECT_EQ(loggedLines(), all);
  unlink(kLog);
}

TEST(RunFilter, AnUnfinishedLastLineAndAnUnwritableLogAreNotLost) {
  unlink(kLog);
  ProcessResult r = runProcess({built::kRunFilter, "--log", kLog}, "controller running\ncontroller stopped");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "controller running\ncontroller stopped\n");
  EXPECT_EQ(loggedLines(), (std::vector<std::string>{"controller running", "controller stopped"}));
  unlink(kLog);

  // A folder in the log's place: the terminal says so and still shows the run.
  r = runProcess({built::kRunFilter, "--log", "/tmp"}, "controller running\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("zelor-run-filter: cannot open the log file /tmp"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("controller running\n"), std::string::npos) << r.out;

  EXPECT_EQ(runProcess({built::kRunFilter}).exitCode, 2);
  EXPECT_EQ(runProcess({built::kRunFilter, "--log", kLog, "--log-max", "x"}).exitCode, 2);
}

// Ctrl-C reaches the whole foreground group: the filter stays for the lines
// the run writes while it stops.
TEST(RunFilter, CtrlCLeavesItToTheEndOfItsInput) {
  unlink(kLog);
  const char* out = "/tmp/run_filter.out";
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>(built::kRunFilter), const_cast<char*>("--log"), const_cast<char*>(kLog), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, built::kRunFilter, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);

  const std::string first = "controller running\n";
  ASSERT_EQ(write(input[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // Once it has shown a line it has set itself up.
  ASSERT_TRUE(waitFor([&] { return readFile(out) == first; }, kEventDeadline)) << readFile(out);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const std::string last = "killed brevan (pid 12): still running 5 s after TERM\ncontroller stopped\n";
  EXPECT_EQ(write(input[1], last.data(), last.size()), static_cast<ssize_t>(last.size()));
  close(input[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(out), first + last);
  unlink(out);
  unlink(kLog);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
