// The run command's slide-rail option and its isolation steps.
//
// The slide rail (the simulated drive, the driver tramlet on it, then the
// marker /tmp/slidesOnline) is started by scripts/slide-rail.sh, the step the
// run command runs for its slide-rail option: it is started here twenty times
// on its own, against link objects made as the motion library makes them,
// and once inside the whole run, moved through the text port.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "install_paths.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

constexpr const char* kMarker = "/tmp/slidesOnline";
constexpr const char* kAuxStructure = "/zelor/userdata/project/process/auxJoint/structure.json";

std::string buildDir() { return fs::path(built::kPlcHost).parent_path().parent_path().string(); }
std::string script(const char* name) { return std::string(built::kSourceDir) + "/scripts/" + name; }
ProcessResult shell(const std::string& command, std::chrono::milliseconds timeout = kStartUpDeadline) {
  return runProcess({"/bin/sh", "-c", command}, {}, timeout);
}

bool exists(const char* path) { return fs::exists(path); }

// The pids of the live programs of that name (as /proc shows it, at most 15
// characters) in the sandbox's PID namespace.
std::vector<pid_t> pidsOf(const std::string& name) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm = readFile(entry.path().string() + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm != name) continue;
    // An ended orphan waiting for the test program to reap it does not count.
    const std::string stat = readFile(entry.path().string() + "/stat");
    const auto close = stat.rfind(") ");
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    pids.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  return pids;
}

// The command line of a process, one element per argument.
std::vector<std::string> commandLine(pid_t pid) {
  std::vector<std::string> args;
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/cmdline"));
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// The pseudo-terminals below /dev a process holds open ("pts/N").
std::vector<std::string> openTerminals(pid_t pid) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (target.rfind("/dev/pts/", 0) == 0) found.push_back(target.substr(5));
  }
  return found;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The slide link's objects under the key of "/zelor" and 2001, as the motion
// library makes them (queue, 1024-byte status memory, one semaphore at 1);
// or, with attachOnly, those a running kernel made.
class SlideLink {
 public:
  explicit SlideLink(bool attachOnly = false) : owner_(!attachOnly) {
    const key_t key = ftok("/zelor", 2001);
    const int flags = attachOnly ? 0 : IPC_CREAT | IPC_EXCL | 0666;
    msq_ = msgget(key, flags);
    shm_ = shmget(key, 1024, flags);
    sem_ = semget(key, 1, flags);
    if (owner_ && sem_ >= 0) semctl(sem_, 0, SETVAL, 1);
    if (shm_ >= 0) {
      void* at = shmat(shm_, nullptr, 0);
      if (at != reinterpret_cast<void*>(-1)) memory_ = static_cast<unsigned char*>(at);
    }
  }
  ~SlideLink() {
    if (memory_ != nullptr) shmdt(memory_);
    if (!owner_) return;
    if (msq_ >= 0) msgctl(msq_, IPC_RMID, nullptr);
    if (shm_ >= 0) shmctl(shm_, IPC_RMID, nullptr);
    if (sem_ >= 0) semctl(sem_, 0, IPC_RMID);
  }
  SlideLink(const SlideLink&) = delete;
  SlideLink& operator=(const SlideLink&) = delete;

  bool ok() const { return msq_ >= 0 && sem_ >= 0 && memory_ != nullptr; }

  // The published block's fields that tell what the drive answered.
  struct Status {
    std::uint16_t statusWord;
    std::uint16_t alarmFlags;
    float position;
  };
  std::optional<Status> status() {
    if (!locked()) return std::nullopt;
    Status s{};
    std::memcpy(&s.statusWord, memory_ + 4, 2);
    std::memcpy(&s.alarmFlags, memory_ + 10, 2);
    std::memcpy(&s.position, memory_ + 12, 4);
    unlock();
    return s;
  }
  void clear() {
    if (!locked()) return;
    std::memset(memory_, 0, 24);
    unlock();
  }

 private:
  bool locked() {
    if (memory_ == nullptr) return false;
    sembuf p{0, -1, SEM_UNDO};
    const timespec wait{1, 0};
    return semtimedop(sem_, &p, 1, &wait) == 0;
  }
  void unlock() {
    sembuf v{0, 1, SEM_UNDO};
    semop(sem_, &v, 1);
  }

  bool owner_;
  int msq_ = -1;
  int shm_ = -1;
  int sem_ = -1;
  unsigned char* memory_ = nullptr;
};

constexpr std::uint16_t kSwitchedOn = 0x3;       // state word: ready and switched on

// Where the running slide rail's processes stand: tramlet's device argument
// and the terminals it and the drive hold open.
struct RailProcesses {
  std::vector<pid_t> drives, drivers;
  std::string driverDevice;
  std::vector<std::string> driverTerminals, driveTerminals;
  static RailProcesses now() {
    RailProcesses r;
    r.drives = pidsOf("zelor-slide-dri");
    r.drivers = pidsOf("tramlet");
    if (r.drivers.size() == 1) {
      const auto args = commandLine(r.drivers[0]);
      if (args.size() == 3) r.driverDevice = args[1];
      r.driverTerminals = openTerminals(r.drivers[0]);
    }
    if (r.drives.size() == 1) r.driveTerminals = openTerminals(r.drives[0]);
    return r;
  }
  std::string describe() const {
    std::string text = "drives " + std::to_string(drives.size()) + ", drivers " + std::to_string(drivers.size()) +
                       ", tramlet's device '" + driverDevice + "', tramlet holds";
    for (const auto& t : driverTerminals) text += " " + t;
    text += ", the drive holds";
    for (const auto& t : driveTerminals) text += " " + t;
    return text;
  }
};

// Nothing of the slide rail left: no drive, no driver, no marker, no work folder.
void expectRailGone(const std::string& context) {
  EXPECT_TRUE(waitFor([] { return pidsOf("tramlet").empty() && pidsOf("zelor-slide-dri").empty(); }, kStopDeadline))
      << context << ": " << RailProcesses::now().describe();
  EXPECT_FALSE(exists(kMarker)) << context;
  for (const auto& entry : fs::directory_iterator("/tmp")) {
    EXPECT_EQ(entry.path().filename().string().rfind("zelor_slide", 0), std::string::npos)
        << context << ": left " << entry.path();
  }
}

TEST(RunCommandSlideRail, EveryStartComesUpWithTheDriverOnTheDrive) {
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  SlideLink link;
  ASSERT_TRUE(link.ok()) << std::strerror(errno);

  const std::string terminal = "/tmp/slide_step_terminal.txt";
  for (int start = 1; start <= 20; ++start) {
    const std::string context = "start " + std::to_string(start);
    link.clear();
    ChildProcess step({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", script("slide-rail.sh"), buildDir()},
                      ChildOptions{"", terminal});
    ASSERT_TRUE(waitFor([&] { return exists(kMarker) || !step.running(); }, 45s)) << context << readFile(terminal);
    ASSERT_TRUE(exists(kMarker)) << context << ": no marker\n" << readFile(terminal);

    // The driver runs on the device the drive of this start serves.
    const RailProcesses rail = RailProcesses::now();
    ASSERT_EQ(rail.drives.size(), 1u) << context << ": " << rail.describe();
    ASSERT_EQ(rail.drivers.size(), 1u) << context << ": " << rail.describe();
    ASSERT_TRUE(contains(rail.driveTerminals, rail.driverDevice)) << context << ": " << rail.describe();
    EXPECT_TRUE(contains(rail.driverTerminals, rail.driverDevice)) << context << ": " << rail.describe();

    // The drive answers through the driver: its state word, switched on by
    // the driver's start-up, published in the status memory. (A single
    // transfer timed out on a heavily loaded machine sets the sticky
    // communication flag; that is the drive's link, not the start.)
    std::optional<SlideLink::Status> s;
    EXPECT_TRUE(waitFor(
        [&] {
          s = link.status();
          return s && (s->statusWord & kSwitchedOn) == kSwitchedOn;
        },
        kStartUpDeadline))
        << context << ": state word " << (s ? s->statusWord : -1) << ", alarm flags " << (s ? s->alarmFlags : -1)
        << "\n"
        << readFile(terminal);

    const int status = step.stop(SIGTERM, zelor::test::kStopDeadline);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << context << ": status " << status;
    expectRailGone(context);
    if (::testing::Test::HasFailure()) break;
  }
  fs::remove(terminal);
}

// The whole run with the slide-rail option, the axis moved through the text
// port and read back from the status memory the driver publishes.
TEST(RunCommandSlideRail, WholeRunMovesTheAxisThroughTheTextPort) {
  allowRoomyQueues();
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  const std::string terminal = "/tmp/run_slide_terminal.txt";
  {
    ChildProcess run({"/bin/sh", "-c", "ZELOR_SIM_SLIDE=1 exec \"$0\" \"$1\" 2>&1", script("run-processes.sh"),
                      buildDir()},
                     ChildOptions{"", terminal});
    ASSERT_TRUE(waitFor([] { return exists(kMarker) && listening(29999) && listening(30003); }, kStartUpDeadline))
        << readFile(terminal);
    const RailProcesses rail = RailProcesses::now();
    ASSERT_EQ(rail.drivers.size(), 1u) << rail.describe();
    ASSERT_TRUE(contains(rail.driveTerminals, rail.driverDevice)) << rail.describe() << "\n" << readFile(terminal);
    EXPECT_TRUE(contains(rail.driverTerminals, rail.driverDevice)) << rail.describe();

    SlideLink link(true);
    ASSERT_TRUE(link.ok());
    auto dashboard = acceptedClient(29999, 20s);
    auto moves = acceptedClient(30003, 20s);
    ASSERT_TRUE(dashboard && moves);
    // The reply up to its ';', or what came instead.
    auto ask = [](Client& client, const std::string& line) {
      client.send(line);
      std::string reply;
      const auto deadline = Clock::now() + 20s;
      while ((reply.empty() || reply.back() != ';') && Clock::now() < deadline) {
        const std::string got = client.read(1, 1s);
        reply += got;
      }
      return reply;
    };
    // Commands are refused until the data server has copied the control
    // mode; the link takes the driver for online once a move is taken.
    std::string reply;
    ASSERT_TRUE(waitFor(
        [&] {
          reply = ask(*moves, "MovJExt(0)");
          return reply == "0,{},MovJExt(0);";
        },
        kStartUpDeadline, 100ms))
        << "last reply " << reply << "\n"
        << readFile(terminal);
    ASSERT_EQ(ask(*dashboard, "EnableRobot()"), "0,{},EnableRobot();");
    // The data server's switch duty enables the slide drive after the robot;
    // until its status word says operation enabled (bit 2) the driver drops
    // a move with "need enable before".
    std::optional<SlideLink::Status> s;
    ASSERT_TRUE(waitFor(
        [&] {
          s = link.status();
          return s && (s->statusWord & 0x4) != 0;
        },
        kEventDeadline, 20ms))
        << "status word " << (s ? s->statusWord : 0) << "\n" << readFile(terminal);
    ASSERT_EQ(ask(*moves, "MovJExt(100)"), "0,{},MovJExt(100);");
    EXPECT_TRUE(waitFor(
        [&] {
          s = link.status();
          return s && std::fabs(s->position - 100.0f) < 1e-3f;
        },
        30s, 20ms))
        << "axis at " << (s ? s->position : NAN) << "\n" << readFile(terminal);

    const int status = run.stop(SIGTERM, zelor::test::kStopDeadline);
    EXPECT_TRUE(WIFEXITED(status)) << status;
  }
  const std::string out = readFile(terminal);
  EXPECT_NE(out.find("controller stopped"), std::string::npos) << out;
  EXPECT_EQ(out.find("comm failed"), std::string::npos) << out;
  expectRailGone("after the stop");
  fs::remove(terminal);
  fs::remove("/tmp/zelor_quillon.log");
  fs::remove("/tmp/zelor_quillon.log.1");
}

// A stop ends the run in its time however busy the machine: each process gets
// 5 s (a busy machine stretches that to at most 30 s), then it is killed and
// named, the slide rail's driver by the rail. Here every sleep a script starts
// lasts a whole second (on a machine loaded far beyond its processors a
// started sleep of 0.1 s took 0.5-0.9 s), and the host and the slide driver
// do not end on TERM (stopped, the signal pending).
TEST(RunCommandSlideRail, AStopEndsTheRunInItsTimeOnABusyMachine) {
  allowRoomyQueues();
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const std::string slow = "/tmp/slow_sleep";
  fs::create_directories(slow);
  std::string realSleep = shell("command -v sleep").out;
  realSleep = realSleep.substr(0, realSleep.find('\n'));
  ASSERT_FALSE(realSleep.empty());
  std::ofstream(slow + "/sleep") << "#!/bin/sh\nexec " << realSleep << " 1\n";
  fs::permissions(slow + "/sleep", fs::perms::owner_all);

  const std::string terminal = "/tmp/run_slide_terminal.txt";
  pid_t host = -1;
  pid_t driver = -1;
  {
    ChildProcess run({"/usr/bin/env", "PATH=" + slow + ":" + std::getenv("PATH"), "ZELOR_SIM_SLIDE=1", "/bin/sh",
                      "-c", "exec \"$0\" \"$1\" 2>&1", script("run-processes.sh"), buildDir()},
                     ChildOptions{"", terminal});
    const auto running = [&] { return readFile(terminal).find("controller running") != std::string::npos; };
    ASSERT_TRUE(waitFor([&] { return running() || !run.running(); }, kStartUpDeadline + 60s) && running())
        << readFile(terminal);
    const std::vector<pid_t> hosts = pidsOf("zelor-plc-host");
    const std::vector<pid_t> drivers = pidsOf("tramlet");
    ASSERT_EQ(hosts.size(), 1u);
    ASSERT_EQ(drivers.size(), 1u);
    host = hosts[0];
    driver = drivers[0];
    ASSERT_EQ(kill(host, SIGSTOP), 0);
    ASSERT_EQ(kill(driver, SIGSTOP), 0);

    const auto asked = Clock::now();
    const int status = run.stop(SIGTERM, zelor::test::kStopDeadline);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    // 5-30 s for the processes, then the kill; the margin is the machine's.
    EXPECT_LT(took, 45s) << "the stop took " << took.count() << " ms\n" << readFile(terminal);
  }
  const std::string out = readFile(terminal);
  const auto killed = [](const std::string& name, pid_t pid) {
    return std::regex("(^|\n)(slide rail: )?killed " + name + " \\(pid " + std::to_string(pid) +
                      "\\): still running [0-9]+ s after TERM\n");
  };
  EXPECT_TRUE(std::regex_search(out, killed("zelor-plc-host", host))) << out;
  EXPECT_TRUE(std::regex_search(out, killed("tramlet", driver))) << out;
  EXPECT_NE(out.find("controller stopped"), std::string::npos) << out;
  for (const char* name : {"brevan", "zelor-plc-host", "zelor-logview"}) {
    EXPECT_TRUE(waitFor([&] { return pidsOf(name).empty(); }, kStopDeadline)) << name << " left running";
  }
  expectRailGone("after the stop");
  fs::remove_all(slow);
  fs::remove(terminal);
  fs::remove("/tmp/zelor_quillon.log");
  fs::remove("/tmp/zelor_quillon.log.1");
}

// A slide rail that does not come up stops the whole run with one message,
// before the run calls itself running, and never creates the marker.
TEST(RunCommandSlideRail, ARailThatDoesNotComeUpStopsTheRun) {
  allowRoomyQueues();
  const ProcessResult install = runProcess({script("install-root.sh"), buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const std::string structure = readFile(kAuxStructure);

  struct Case {
    const char* name;
    std::function<bool()> breakIt;  // inside the test's own namespaces
    std::function<void()> mend;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no pseudo-terminal for the drive",
       [] { return shell("mount --bind /dev/null /dev/ptmx").exitCode == 0; },
       [] { shell("umount /dev/ptmx"); },
       "slide rail: the simulated slide drive ended before it named its device; stopping"},
      {"a parameter file of the driver missing", [] { return fs::remove(kAuxStructure); },
       [&] { std::ofstream(kAuxStructure) << structure; },
       "slide rail: tramlet ended during its start-up; stopping"},
  };
  const std::string terminal = "/tmp/run_slide_terminal.txt";
  for (const Case& c : cases) {
    ASSERT_TRUE(c.breakIt()) << c.name;
    ChildProcess run({"/bin/sh", "-c", "ZELOR_SIM_SLIDE=1 exec \"$0\" \"$1\" 2>&1", script("run-processes.sh"),
                      buildDir()},
                     ChildOptions{"", terminal});
    // The rail waits up to a start-up time for the motion library's link
    // objects before it gives the driver its own.
    const bool ended = waitFor([&] { return !run.running(); }, kStartUpDeadline + 60s, 50ms);
    const int status = run.stop(SIGTERM, zelor::test::kStopDeadline);
    c.mend();
    const std::string out = readFile(terminal);
    EXPECT_TRUE(ended) << c.name << ": the run went on\n" << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << c.name << ": status " << status;
    EXPECT_EQ(occurrences(out, c.message), 1u) << c.name << "\n" << out;
    EXPECT_EQ(occurrences(out, "; stopping"), 1u) << c.name << ": one message\n" << out;
    EXPECT_EQ(out.find("controller running"), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find("controller stopped"), std::string::npos) << c.name << "\n" << out;
    for (const char* name : {"brevan", "zelor-plc-host", "zelor-logview"}) {
      EXPECT_TRUE(waitFor([&] { return pidsOf(name).empty(); }, kStopDeadline))
          << c.name << ": " << name << " left running";
    }
    expectRailGone(c.name);
  }
  fs::remove(terminal);
  fs::remove("/tmp/zelor_quillon.log");
  fs::remove("/tmp/zelor_quillon.log.1");
}

// Each isolation step of the run, made to fail by a mount that refuses its
// target (a stand-in first on the PATH, used only here) or by a PATH without
// the host-tool stand-ins: the run stops at once with a message naming the
// step, starts nothing, and writes nothing into the folders it would have
// made private.
TEST(RunCommandIsolation, AFailedStepStopsTheRunNamingIt) {
  const std::string stand_in = "/tmp/refusing_mount";
  fs::create_directories(stand_in);
  const std::string realMount = shell("command -v mount").out;
  ASSERT_FALSE(realMount.empty());
  {
    std::ofstream wrapper(stand_in + "/mount");
    wrapper << "#!/bin/sh\n"
               "for arg; do target=$arg; done\n"
               "if [ \"$target\" = \"$REFUSED_MOUNT_TARGET\" ]; then\n"
               "  echo \"mount: $target: refused\" >&2\n"
               "  exit 32\n"
               "fi\n"
               "exec "
            << realMount.substr(0, realMount.find('\n')) << " \"$@\"\n";
  }
  fs::permissions(stand_in + "/mount", fs::perms::owner_all);

  // The test's PATH without the host-tool stand-ins.
  std::string machinePath;
  {
    std::istringstream entries(std::getenv("PATH"));
    std::string entry;
    while (std::getline(entries, entry, ':')) {
      if (entry.find("host_tools") == std::string::npos) machinePath += (machinePath.empty() ? "" : ":") + entry;
    }
  }
  struct Case {
    const char* step;
    const char* refusedMount;  // or empty
    bool withoutStandIns;      // the host-tool stand-ins left off the PATH
    const char* message;
    bool withoutGpio = false;  // the run's /sys/class without a gpio folder
  };
  std::vector<Case> cases = {
      {"private /run", "/run", false, "run-processes.sh: cannot mount a private /run; stopping"},
      {"layer over /etc", "/etc", false, "run-processes.sh: cannot make the private layer over /etc; stopping"},
      {"empty GPIO folder", "/sys/class/gpio", false,
       "run-processes.sh: cannot mount an empty /sys/class/gpio; stopping"},
      {"stand-in GPIO folder", "/sys/class", false,
       "run-processes.sh: cannot make /sys/class with a stand-in gpio folder; stopping", true},
      {"host-tool stand-ins", "", true,
       "run-processes.sh: cannot put the host-tool stand-ins first on the PATH (date would run "},
  };
  // Where /var/run is a link to /run (Debian), its step does not apply.
  if (!fs::is_symlink("/var/run")) {
    cases.push_back({"private /var/run", "/var/run", false, "run-processes.sh: cannot mount a private /var/run; stopping"});
  }
  const std::string realMountPath = realMount.substr(0, realMount.find('\n'));

  for (const Case& c : cases) {
    // A mount namespace of its own, as the run command has, so that the
    // steps before the failed one leave the test's mounts alone.
    const std::string path = stand_in + ":" + (c.withoutStandIns ? machinePath : std::string(std::getenv("PATH")));
    // Without a gpio folder: a /sys/class of the run's own, made by the
    // machine's mount, not the refusing one.
    const std::string sysClass = c.withoutGpio ? realMountPath + " -t tmpfs tmpfs /sys/class && " : "";
    const ProcessResult run =
        runProcess({"/usr/bin/env", "PATH=" + path, std::string("REFUSED_MOUNT_TARGET=") + c.refusedMount, "unshare",
                    "--mount", "--propagation", "private", "--", "/bin/sh", "-c", sysClass + "exec \"$0\" \"$1\"",
                    script("run-processes.sh"), buildDir()});
    EXPECT_FALSE(run.timedOut) << c.step << ": the run went on\n" << run.out << run.err;
    EXPECT_NE(run.exitCode, 0) << c.step;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.step << "\n" << run.out << run.err;
    EXPECT_EQ(run.out.find("controller running"), std::string::npos) << c.step << "\n" << run.out;
    EXPECT_TRUE(pidsOf("zelor-logview").empty()) << c.step << ": started the log viewer";
    // Nothing landed in the test's own /run.
    EXPECT_FALSE(exists("/run/zelor-etc")) << c.step;
    // What a run that went on started, in the sandbox's own PID namespace.
    for (const char* name : {"zelor-logview", "zelor-plc-host", "brevan", "sed"}) {
      for (const pid_t pid : pidsOf(name)) kill(pid, SIGKILL);
    }
    fs::remove_all("/run/zelor-etc");
  }
  fs::remove_all(stand_in);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
