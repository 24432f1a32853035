// The run command's installation and start, in the sandbox's own
// installation root: the data server in the PLC-runtime stand-in, brevan
// beside it, brevan's console on the terminal, and a stop that ends them all.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "install_paths.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

// The build tree the programs were built in (the stand-in host lies in its sim/).
std::string buildDir() { return fs::path(built::kPlcHost).parent_path().parent_path().string(); }

std::string script(const char* name) { return std::string(built::kSourceDir) + "/scripts/" + name; }

// Programs of that name running in the sandbox's PID namespace.
std::string running(const char* name) {
  return runProcess({"/bin/sh", "-c", std::string("pgrep -x ") + name + " || true"}).out;
}

// Every program of the run ended; its terminal and the data server's logs
// removed for the next start.
void expectStoppedAndCleared(const std::string& terminal) {
  for (const char* name : {"brevan", "zelor-plc-host", "zelor-logview"}) {
    EXPECT_TRUE(waitFor([&] { return running(name).empty(); }, kStopDeadline)) << name << " left running";
  }
  fs::remove(terminal);
  fs::remove("/tmp/zelor_quillon.log");
  fs::remove("/tmp/zelor_quillon.log.1");
}

bool saysRunning(const std::string& terminal) {
  // Not the "still starting" line, which names the line to come.
  return readFile(terminal).find("controller running (pids") != std::string::npos;
}

// The text port's reply up to its ';', or what came instead.
std::string replyTo(Client& client, const std::string& command) {
  client.send(command);
  std::string reply;
  const auto deadline = Clock::now() + kEventDeadline;
  while ((reply.empty() || reply.back() != ';') && Clock::now() < deadline) {
    const std::string got = client.read(1, 1s);
    if (got.empty()) break;
    reply += got;
  }
  return reply;
}

TEST(RunCommand, InstallsAndStartsBrevanBesideTheDataServer) {
  allowRoomyQueues();
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  for (const char* file : {"brevan", "ombrel", "tramlet", "libquillon.so", "libvantrel.so", "libutils.so",
                           "libquillonPlugin.so"}) {
    EXPECT_TRUE(fs::exists(fs::path(zelor::paths::kBin) / file)) << file;
  }
  EXPECT_TRUE(fs::exists(std::string(zelor::paths::kProjectDir) + "/.installed"));
  EXPECT_NE(readFile(std::string(zelor::paths::kProjectDir) + "/settings/function/remoteControl.json").find("\"tcp\""),
            std::string::npos);

  const std::string terminal = "/tmp/run_terminal.txt";
  {
    ChildProcess run({script("run-processes.sh"), buildDir()}, ChildOptions{"", terminal});
    ASSERT_TRUE(waitFor([&] { return saysRunning(terminal) || !run.running(); }, kStartUpDeadline + 60s) &&
                saysRunning(terminal))
        << "never running\n" << readFile(terminal) << readFile("/tmp/zelor_quillon.log");

    // Once running, the data server has copied the project's control mode
    // "tcp": an unknown name is looked up at once.
    const auto client = acceptedClient(29999, kEventDeadline);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->exchange("Foo()", "-10000,{},Foo();"), "-10000,{},Foo();");
    // The data server's console is a FIFO, so its lines arrive in blocks.
    EXPECT_TRUE(waitFor([] { return readFile("/tmp/zelor_quillon.log").find("Quillon started") != std::string::npos; },
                        kStartUpDeadline));

    // brevan's console lines reach the terminal, marked as its own.
    const std::string acceptLine =
        "port:29999 accepted connection from ip:127.0.0.1 port:" + std::to_string(client->localPort());
    std::string line;
    EXPECT_TRUE(waitFor(
        [&] {
          std::istringstream lines(readFile(terminal));
          while (std::getline(lines, line))
            if (line.find(acceptLine) != std::string::npos) return true;
          return false;
        },
        kEventDeadline))
        << readFile(terminal);
    EXPECT_EQ(line.rfind("[brevan] ", 0), 0u) << line;
    // brevan runs in the installation: its temp.txt lies there.
    EXPECT_TRUE(fs::exists(std::string(zelor::paths::kBin) + "/temp.txt"));

    const int status = run.stop(SIGTERM, zelor::test::kStopDeadline);
    EXPECT_TRUE(WIFEXITED(status)) << status;
  }
  EXPECT_NE(readFile(terminal).find("controller stopped"), std::string::npos) << readFile(terminal);
  for (const char* name : {"brevan", "zelor-plc-host", "zelor-logview"}) {
    EXPECT_TRUE(waitFor([&] { return running(name).empty(); }, kStopDeadline)) << name << " left running";
  }
  EXPECT_FALSE(listening(29999));
  fs::remove(terminal);
  fs::remove("/tmp/zelor_quillon.log");
  fs::remove("/tmp/zelor_quillon.log.1");
}

// The whole run command on a build given to it, as the status-read
// benchmark starts it: nothing is built, that build is installed and runs,
// and Ctrl-C (an interrupt to its process group) ends every process.
TEST(RunCommand, RunsTheBuildGivenWithoutBuilding) {
  const std::string terminal = "/tmp/run_terminal.txt";
  {
    // Its own process group, as a terminal's foreground job has.
    ChildProcess run({"/usr/bin/setsid", "/usr/bin/env", "ZELOR_RUN_BUILD=" + buildDir(), script("run.sh")},
                     ChildOptions{"", terminal});
    ASSERT_TRUE(waitFor([&] { return saysRunning(terminal) || !run.running(); }, kStartUpDeadline + 60s) &&
                saysRunning(terminal))
        << "never running\n" << readFile(terminal);
    EXPECT_EQ(readFile(terminal).find("build-release.sh"), std::string::npos) << readFile(terminal);
    // Compared whole, not printed: a difference of two libraries is no text.
    const bool installedGiven =
        readFile(std::string(zelor::paths::kBin) + "/libquillon.so") == readFile(buildDir() + "/svr/libquillon.so");
    EXPECT_TRUE(installedGiven) << "another build's libquillon.so was installed";
    ASSERT_EQ(kill(-run.pid(), SIGINT), 0);
    EXPECT_TRUE(waitFor([&] { return !run.running(); }, kStopDeadline)) << readFile(terminal);
  }
  EXPECT_NE(readFile(terminal).find("controller stopped"), std::string::npos) << readFile(terminal);
  expectStoppedAndCleared(terminal);
}

// "controller running" comes when a user's first command works: the text
// port answers RobotMode() with a mode, not the refusal of a data server that
// has not handed over the control mode nor the 0 of a status record not yet
// written. The run gives the data server a stand-in GPIO folder on a machine
// with one and on one without, and nothing of the start reads as a failure:
// no GPIO file missing, no command queue left at the namespace's default limit.
TEST(RunCommand, SaysRunningOnceTheTextPortAnswersAMode) {
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  // The queues' limit as a machine has it: the run raises it itself.
  { std::ofstream("/proc/sys/kernel/msgmnb") << 16384 << '\n'; }

  struct Case {
    const char* name;
    const char* sysClass;  // shell lines that make the run's /sys/class
  };
  const Case cases[] = {
      {"a GPIO folder", ""},
      // Only a thermal zone, in the run's own mount namespace.
      {"no GPIO folder",
       "mount -t tmpfs tmpfs /sys/class && mkdir -p /sys/class/thermal/thermal_zone0 && "
       "echo 45000 > /sys/class/thermal/thermal_zone0/temp && "},
  };
  const std::string terminal = "/tmp/run_terminal.txt";
  for (const Case& c : cases) {
    ChildProcess run({"/usr/bin/env", "unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                      std::string(c.sysClass) + "exec \"$0\" \"$1\" 2>&1", script("run-processes.sh"), buildDir()},
                     ChildOptions{"", terminal});
    ASSERT_TRUE(waitFor([&] { return saysRunning(terminal) || !run.running(); }, kStartUpDeadline + 60s) &&
                saysRunning(terminal))
        << c.name << ": never running\n" << readFile(terminal);
    const auto client = acceptedClient(29999, kEventDeadline);
    ASSERT_TRUE(client) << c.name;
    const std::string reply = replyTo(*client, "RobotMode()");
    EXPECT_TRUE(std::regex_match(reply, std::regex(R"(0,\{[1-9][0-9]*\},RobotMode\(\);)")))
        << c.name << ": " << reply << "\n" << readFile(terminal);

    // The data server's power input reads its stand-in, beside the
    // machine's own classes.
    const std::string host = runProcess({"/usr/bin/pgrep", "-x", "zelor-plc-host"}).out;
    ASSERT_FALSE(host.empty()) << c.name;
    const std::string root = "/proc/" + host.substr(0, host.find('\n')) + "/root/sys/class/";
    EXPECT_EQ(readFile(root + "gpio/gpio203/value"), "1\n") << c.name;
    EXPECT_TRUE(fs::exists(root + "thermal/thermal_zone0/temp")) << c.name;

    const int status = run.stop(SIGTERM, zelor::test::kStopDeadline);
    EXPECT_TRUE(WIFEXITED(status)) << c.name << ": " << status;
    const std::string out = readFile(terminal) + readFile("/tmp/zelor_quillon.log");
    for (const char* failure : {"cannot create", "Directory nonexistent", "ret = -1"}) {
      EXPECT_EQ(out.find(failure), std::string::npos) << c.name << ": " << failure << "\n" << out;
    }
    EXPECT_NE(out.find("controller stopped"), std::string::npos) << c.name;
    for (const char* name : {"brevan", "zelor-plc-host", "zelor-logview"}) {
      EXPECT_TRUE(waitFor([&] { return running(name).empty(); }, kStopDeadline)) << c.name << ": " << name;
    }
    fs::remove(terminal);
    fs::remove("/tmp/zelor_quillon.log");
    fs::remove("/tmp/zelor_quillon.log.1");
    if (::testing::Test::HasFailure()) break;
  }
}

// A project saved in another remote-control mode starts as well: "controller
// running" comes, with a line naming the mode, and the text ports answer -1
// as that mode says.
TEST(RunCommand, SaysRunningInEveryRemoteModeAProjectHolds) {
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const std::string remote = std::string(zelor::paths::kProjectDir) + "/settings/function/remoteControl.json";
  for (const char* mode : {"modbus", "io"}) {
    const std::string terminal = std::string("/tmp/run_terminal_") + mode + ".txt";
    { std::ofstream(remote, std::ios::trunc) << R"({"name":"","mode":")" << mode << "\"}\n"; }
    ChildProcess run({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", script("run-processes.sh"), buildDir()},
                     ChildOptions{"", terminal});
    ASSERT_TRUE(waitFor([&] { return saysRunning(terminal) || !run.running(); }, kStartUpDeadline + 60s) &&
                saysRunning(terminal))
        << mode << ": never running\n" << readFile(terminal);
    EXPECT_NE(readFile(terminal).find(std::string("remote-control mode is \"") + mode + "\""), std::string::npos)
        << mode << "\n" << readFile(terminal);
    EXPECT_EQ(readFile(terminal).find("still starting"), std::string::npos) << mode << "\n" << readFile(terminal);
    const auto client = acceptedClient(29999, kEventDeadline);
    ASSERT_TRUE(client) << mode;
    EXPECT_EQ(replyTo(*client, "RobotMode()"), "-1,{},RobotMode();") << mode;
    const int status = run.stop(SIGTERM, zelor::test::kStopDeadline);
    EXPECT_TRUE(WIFEXITED(status)) << mode << ": " << status;
    expectStoppedAndCleared(terminal);
    if (::testing::Test::HasFailure()) break;
  }
}

// A client launched with the run that connects the moment 29999 accepts and
// follows the readiness recipe (one connection, RobotMode() until it answers
// 4 or more) is served: the run's own start-up check never takes the port's
// one client slot, so neither closes the other, and the run still says
// "controller running". Several starts, since who comes first varies.
TEST(RunCommand, AClientStartedWithTheRunIsServedByTheReadinessRecipe) {
  allowRoomyQueues();
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const std::string terminal = "/tmp/run_terminal.txt";
  for (int start = 1; start <= 3; ++start) {
    // A fresh IPC namespace each time, as the run command gives it: the
    // status memory of the previous start would read as ready at once.
    ChildProcess run({"/usr/bin/env", "unshare", "--ipc", "--", "/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1",
                      script("run-processes.sh"), buildDir()},
                     ChildOptions{"", terminal});
    std::unique_ptr<Client> client;
    ASSERT_TRUE(waitFor(
        [&] {
          client = std::make_unique<Client>(29999);
          return client->connected() || !run.running();
        },
        kStartUpDeadline, 5ms) &&
                client->connected())
        << "start " << start << ": 29999 never accepted\n" << readFile(terminal);

    // The recipe: the same connection throughout; -1 (control mode not yet
    // set) and 0 (status record not yet written) mean ask again.
    int mode = -1;
    std::string reply;
    const auto deadline = Clock::now() + kStartUpDeadline;
    while (mode < 4 && Clock::now() < deadline) {
      reply = replyTo(*client, "RobotMode()");
      std::smatch m;
      if (!std::regex_match(reply, m, std::regex(R"((-?[0-9]+),\{([0-9]*)\},RobotMode\(\);)"))) break;
      mode = m[1] == "0" && m[2].length() > 0 ? std::stoi(m[2]) : -1;
      if (mode < 4) std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(mode, 4) << "start " << start << ": last reply \"" << reply << "\", closed by brevan "
                       << client->closedByPeer() << "\n" << readFile(terminal);
    // The drives take a moment to switch on before the reply.
    EXPECT_EQ(client->exchange("EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();")
        << "start " << start;
    // The run says it is running while the client keeps the port.
    EXPECT_TRUE(waitFor([&] { return saysRunning(terminal) || !run.running(); }, kStartUpDeadline) &&
                saysRunning(terminal))
        << "start " << start << "\n" << readFile(terminal);
    EXPECT_EQ(readFile(terminal).find("refused a new connection"), std::string::npos)
        << "start " << start << "\n" << readFile(terminal);

    client.reset();
    const int status = run.stop(SIGTERM, zelor::test::kStopDeadline);
    EXPECT_TRUE(WIFEXITED(status)) << "start " << start << ": " << status;
    expectStoppedAndCleared(terminal);
    if (::testing::Test::HasFailure()) break;
  }
}

// A process that ends before the controller answers stops the run with one
// line naming it, never "controller running".
TEST(RunCommand, AProcessEndingDuringTheStartUpStopsTheRun) {
  allowRoomyQueues();
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const std::string brevan = std::string(zelor::paths::kBin) + "/brevan";
  fs::rename(brevan, brevan + ".away");

  const ProcessResult run =
      runProcess({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", script("run-processes.sh"), buildDir()});
  fs::rename(brevan + ".away", brevan);
  EXPECT_FALSE(run.timedOut) << run.out;
  EXPECT_NE(run.exitCode, 0) << run.out;
  // Named with how it ended: the shell cannot run the missing program.
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex(R"(run-processes\.sh: brevan \(pid [0-9]+\) ended during the start-up: it exited with )"
                          R"(status 127; stopping)")))
      << run.out;
  EXPECT_EQ(run.out.find("controller running"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("controller stopped"), std::string::npos) << run.out;
  for (const char* name : {"zelor-plc-host", "zelor-logview"}) {
    EXPECT_TRUE(waitFor([&] { return running(name).empty(); }, kStopDeadline)) << name << " left running";
  }
  fs::remove("/tmp/zelor_quillon.log");
  fs::remove("/tmp/zelor_quillon.log.1");
}

// A process of the running controller that dies stops the run, and the run
// names it and how it ended, whichever it was.
TEST(RunCommand, NamesTheProcessThatEndedAndHow) {
  allowRoomyQueues();
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  struct Case {
    const char* process;  // as pgrep names it
    const char* named;    // as the run names it
    int signal;
    const char* how;
  };
  const Case cases[] = {
      {"zelor-plc-host", "zelor-plc-host", SIGKILL, "was killed by signal 9 (KILL)"},
      {"zelor-logview", "zelor-logview", SIGKILL, "was killed by signal 9 (KILL)"},
  };
  const std::string terminal = "/tmp/run_terminal.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.process);
    ChildProcess run({"/usr/bin/env", "unshare", "--ipc", "--", "/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1",
                      script("run-processes.sh"), buildDir()},
                     ChildOptions{"", terminal});
    ASSERT_TRUE(waitFor([&] { return saysRunning(terminal) || !run.running(); }, kStartUpDeadline + 60s) &&
                saysRunning(terminal))
        << "never running\n" << readFile(terminal);
    const std::string pid = running(c.process);
    ASSERT_FALSE(pid.empty());
    const std::string first = pid.substr(0, pid.find('\n'));
    ASSERT_EQ(kill(std::stoi(first), c.signal), 0);
    ASSERT_TRUE(waitFor([&] { return !run.running(); }, kStopDeadline + 30s)) << readFile(terminal);
    const std::string out = readFile(terminal);
    const std::string line =
        std::string("run-processes.sh: ") + c.named + " (pid " + first + ") " + c.how + "; stopping the others";
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("controller stopped"), std::string::npos) << out;
    expectStoppedAndCleared(terminal);
    if (::testing::Test::HasFailure()) break;
  }
}

// Ctrl-C on the run's terminal goes to its whole foreground process group.
// Only the run takes it: it stops its processes itself and names none of
// them as one that ended ("... exited with status 0; stopping the others"),
// whichever would have been quickest. Before that, a reply of several lines
// that a log channel carries keeps the channel's mark on each of its lines.
TEST(RunCommand, CtrlCStopsTheRunWithoutNamingAProcessThatEnded) {
  allowRoomyQueues();
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const std::string terminal = "/tmp/run_terminal.txt";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A session of its own, as a terminal gives the run: its group is the
    // one a Ctrl-C reaches.
    ChildProcess run({"/usr/bin/setsid", "/usr/bin/unshare", "--ipc", "--pid", "--fork", "--kill-child", "--mount",
                      "--mount-proc", "--", "/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", script("run-processes.sh"),
                      buildDir()},
                     ChildOptions{"", terminal});
    ASSERT_TRUE(waitFor([&] { return saysRunning(terminal) || !run.running(); }, kStartUpDeadline + 60s) &&
                saysRunning(terminal))
        << "never running\n" << readFile(terminal);
    if (round == 1) {
      const auto client = acceptedClient(29999, kEventDeadline);
      ASSERT_TRUE(client);
      EXPECT_NE(replyTo(*client, "GetErrorID()").find("GetErrorID();"), std::string::npos);
      // Its log line ends with the reply and its echo, on a line of its own.
      EXPECT_TRUE(waitFor(
          [&] {
            return std::regex_search(readFile(terminal), std::regex(R"((^|\n)\[ch15\]\+ [^\n]*GetErrorID\(\);)"));
          },
          kEventDeadline))
          << readFile(terminal);
      const std::string out = readFile(terminal);
      EXPECT_FALSE(std::regex_search(out, std::regex(R"((^|\n)[^\[][^\n]*GetErrorID\(\);)"))) << out;
    }
    // None of the run's processes is in the group a Ctrl-C reaches: whichever
    // took it would end before the run's stop began, and a quick one (the
    // log viewer of an optimised build) mostly does.
    for (const char* name : {"zelor-logview", "zelor-plc-host", "brevan"}) {
      const std::string pids = running(name);
      ASSERT_FALSE(pids.empty()) << name;
      const std::string stat = readFile("/proc/" + pids.substr(0, pids.find('\n')) + "/stat");
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      std::string state;
      pid_t group = 0;
      fields >> state >> group >> group;  // state, parent, process group
      EXPECT_NE(group, run.pid()) << name << " takes the terminal's Ctrl-C";
    }
    ASSERT_EQ(kill(-run.pid(), SIGINT), 0);
    ASSERT_TRUE(waitFor([&] { return !run.running(); }, kStopDeadline + 30s)) << readFile(terminal);
    const std::string out = readFile(terminal);
    EXPECT_EQ(out.find("stopping the others"), std::string::npos) << out;
    EXPECT_NE(out.find("controller stopped"), std::string::npos) << out;
    expectStoppedAndCleared(terminal);
    if (::testing::Test::HasFailure()) break;
  }
}

// The run's link /project to the installation's project folder: made for a
// run and removed at its stop, or left as it was when it was there before.
TEST(RunCommand, TheStopRemovesTheProjectLinkTheRunMade) {
  allowRoomyQueues();
  struct Case {
    const char* name;
    bool linkBefore;
  };
  const Case cases[] = {{"no link before the run", false}, {"a link before the run", true}};
  const std::string terminal = "/tmp/run_terminal.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove("/project", ignored);
    if (c.linkBefore) fs::create_directory_symlink(zelor::paths::kProjectDir, "/project");
    const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    ASSERT_TRUE(fs::is_symlink("/project"));
    {
      ChildProcess run({"/usr/bin/env", "unshare", "--ipc", "--", "/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1",
                        script("run-processes.sh"), buildDir()},
                       ChildOptions{"", terminal});
      ASSERT_TRUE(waitFor([&] { return saysRunning(terminal) || !run.running(); }, kStartUpDeadline + 60s) &&
                  saysRunning(terminal))
          << "never running\n" << readFile(terminal);
      // The controller's "/project/..." paths reach the project meanwhile.
      EXPECT_TRUE(fs::exists("/project/settings/function/remoteControl.json"));
      const int status = run.stop(SIGTERM, zelor::test::kStopDeadline);
      EXPECT_TRUE(WIFEXITED(status)) << status;
    }
    EXPECT_NE(readFile(terminal).find("controller stopped"), std::string::npos) << readFile(terminal);
    EXPECT_EQ(fs::is_symlink("/project"), c.linkBefore);
    expectStoppedAndCleared(terminal);
    // The sandbox's own link back for what follows.
    if (!fs::is_symlink("/project")) fs::create_directory_symlink(zelor::paths::kProjectDir, "/project");
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
