// The real libquillon inside the PLC-runtime stand-in, driven through its
// entry points every 4 ms: the data server's start-up and release, its FIFO
// output in the host's log, the packet exchange from another process, the
// HTTP server of the data sub-process, and the mode flag files.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "lib/common/protocol/command_ids.h"
#include "sim/log_reader/log_queue_reader.h"
#include "tests/clients/http_client.h"
#include "tests/clients/queue_client.h"
#include "tests/harness/log_channel_tap.h"
#include "tests/harness/process.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::test::commandPacket;
using zelor::test::exchangeOverQueues;
using zelor::test::textCommand;
using zelor::test::u16At;

constexpr const char* kLog = "/tmp/quillon.log";
constexpr const char* kErr = "/tmp/plc_host.err";
constexpr const char* kTpMode = "/zelor/bin/MODE/TPMode";
constexpr const char* kPcMode = "/zelor/bin/MODE/PCMode";
constexpr int kChannel15 = 15;
constexpr int kDataPort = 12345;  // quillon_data_port of the installation

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0;
}

void touch(const char* path) { std::ofstream(path).put('\n'); }

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every text found in order, each after the previous one.
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t found = text.find(part, at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "\"" << part << "\" missing or out of order in:\n" << text;
    }
    at = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

template <typename F>
bool waitUntil(F done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<std::string> hostCommand(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + std::string(kErr),
                                   zelor::test::built::kPlcHost, "--key", "0x5A10", "--data-server", "--quillon",
                                   zelor::test::built::kQuillon, "--fifo-log", kLog};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// The host cycling in data-server mode until stopped.
class DataServerHost : public ::testing::Test {
 protected:
  void TearDown() override {
    unlink(kLog);
    unlink(kErr);
    unlink(kTpMode);
    unlink(kPcMode);
  }

  void start(const std::vector<std::string>& extra = {}) {
    host_ = std::make_unique<zelor::test::ChildProcess>(hostCommand(extra));
    ASSERT_TRUE(waitUntil([] { return readFile(kLog).find("Quillon started") != std::string::npos; }, zelor::test::kStartUpDeadline))
        << readFile(kErr) << readFile(kLog);
  }

  // SIGTERM: release, exit 0.
  void stop() {
    const int status = host_->stop(SIGTERM, zelor::test::kStopDeadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << readFile(kErr);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(kErr);
  }

  std::unique_ptr<zelor::test::ChildProcess> host_;
};

// The figure after the first occurrence of a text, or -1.
double figureAfter(const std::string& text, const std::string& what) {
  const std::size_t at = text.find(what);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + what.size());
}

// SIGUSR2 prints the cycle counters while the host runs; the end prints them
// too. The gap since the last report starts afresh with every report.
TEST_F(DataServerHost, Sigusr2PrintsTheCycleCountersWhileRunning) {
  start();
  const std::string cyclesLine = "plc host: cycles ";
  const auto gapLine = [] { return count(readFile(kErr), "plc host: longest gap between cycle starts "); };
  ASSERT_EQ(gapLine(), 0) << readFile(kErr);
  int reports = 0;
  const auto report = [&] {
    ++reports;
    return kill(host_->pid(), SIGUSR2) == 0 &&
           waitUntil([&] { return count(readFile(kErr), "plc host: since the last report ") == reports; },
                     zelor::test::kEventDeadline);
  };
  // A slow machine may report before the first cycles: reports are asked
  // until one shows a gap. The reports before it saw none, so its window
  // still reaches back to the first cycle.
  const std::string longestLine = "plc host: longest gap between cycle starts ";
  std::size_t first = std::string::npos;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (first == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(report()) << readFile(kErr);
    const std::string err = readFile(kErr);
    const std::size_t at = err.rfind(cyclesLine);
    if (at != std::string::npos && figureAfter(err.substr(at), longestLine) > 0) first = at;
  }
  ASSERT_NE(first, std::string::npos) << "no report after two cycles: " << readFile(kErr);
  ASSERT_TRUE(report()) << readFile(kErr);
  const std::string err = readFile(kErr);
  EXPECT_NE(err.find("RTSStartRobot calls ", first), std::string::npos) << err;
  const std::string fromFirst = err.substr(first);
  const double longest = figureAfter(fromFirst, longestLine);
  const double window = figureAfter(fromFirst, "plc host: since the last report longest gap ");
  const double cycle = figureAfter(fromFirst, "; longest cycle ");
  const double waited = figureAfter(fromFirst, "; longest wait in a cycle ");
  // (The longest gap and the window's are taken together.)
  EXPECT_GE(longest, 3000) << err;
  EXPECT_GE(window, longest) << err;
  EXPECT_GT(cycle, 0) << err;
  EXPECT_GE(waited, 0) << err;
  EXPECT_LE(waited, cycle) << err;
  stop();
  EXPECT_EQ(gapLine(), reports + 1) << readFile(kErr);
}

TEST_F(DataServerHost, StartUpLinesAndTheDataSubProcessOnEveryTenthCall) {
  const auto r = zelor::test::runProcess(hostCommand({"--cycles", "25"}));
  ASSERT_EQ(r.exitCode, 0) << readFile(kErr);
  const std::string log = readFile(kLog);
  EXPECT_TRUE(inOrder(log, {"codesys control fd = ", "### readSetting: ", "Quillon starting...",
                            "Quillon starting core...", "Quillon starting data...", "Quillon starting lua...",
                            "Quillon starting debug...", "Quillon started"}));
  // Calls 1, 11 and 21 reach the data sub-process, which exists.
  EXPECT_EQ(count(log, "Can't find ISubProcess:2"), 0) << log;
  EXPECT_TRUE(inOrder(log, {"Quillon started", "Quillon stopping...", "Quillon stopping client...",
                            "Quillon stopping lua...", "Quillon stopping data...", "Quillon stopping debug...",
                            "Quillon stopping core...", "Quillon stopped"}));
  const std::string err = readFile(kErr);
  // The data sub-process's start loaded the E-stop values; they were written.
  EXPECT_NE(err.find("RTSCreateParameter returned 1"), std::string::npos) << err;
  EXPECT_NE(err.find("cycles 25 overruns"), std::string::npos) << err;
  EXPECT_NE(err.find("RTSStartRobot calls 25 p50"), std::string::npos) << err;
  EXPECT_EQ(log.find("change this stream to fifo"), std::string::npos) << "printed before the FIFO took over";
}

// The copy of the data server's output with a kernel file: the kernel's
// queue state lines go there, the start-up lines stay, and every line of
// both begins with the time of day.
TEST_F(DataServerHost, KernelLinesGoToTheKernelFileStartUpLinesStay) {
  constexpr const char* kKernelLog = "/tmp/quillon_kernel.log";
  const auto r = zelor::test::runProcess(hostCommand({"--cycles", "250", "--fifo-kernel-log", kKernelLog}));
  ASSERT_EQ(r.exitCode, 0) << readFile(kErr);
  const std::string log = readFile(kLog);
  const std::string kernel = readFile(kKernelLog);
  unlink(kKernelLog);
  EXPECT_TRUE(inOrder(log, {"Quillon starting core...", "Quillon started", "Quillon stopped"}));
  for (const char* cycleLine : {"] isRunQueuedCmd:", "] S3:", "] PreDealDataRunning "}) {
    EXPECT_NE(kernel.find(cycleLine), std::string::npos) << cycleLine << "\n" << kernel;
    EXPECT_EQ(log.find(cycleLine), std::string::npos) << cycleLine << "\n" << log;
  }
  static const std::regex stamped("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} ");
  for (const std::string* text : {&log, &kernel}) {
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) ASSERT_TRUE(std::regex_search(line, stamped)) << line;
  }
  // Each kernel line names where the kernel logged it: a function and a
  // source of the kernel's; only the counts of repeats are the drain's.
  static const std::regex kernelSite(R"(^\S+ \[DEBUG\|[^@ ]+@(\S*/)?algs/src/\S+\.(cpp|h),[0-9]+\] )");
  static const std::regex drainCount(R"(^\S+ \[DEBUG\|[^@ ]+@\S*kernel_log_drain\.cpp,[0-9]+\] last( [0-9]+)? messages? repeated )");
  std::istringstream in(kernel);
  int sited = 0;
  for (std::string line; std::getline(in, line);) {
    const bool own = std::regex_search(line, kernelSite);
    sited += own ? 1 : 0;
    EXPECT_TRUE(own || std::regex_search(line, drainCount)) << line;
  }
  EXPECT_GT(sited, 0) << kernel;
}

TEST_F(DataServerHost, PacketsFromAnotherProcessReachTheCyclingKernel) {
  start();
  ASSERT_TRUE(zelor::test::waitForHttp(kDataPort, "/properties/axis", zelor::test::kStartUpMs)) << readFile(kLog);
  // Not for the text parser: the kernel, which has its parameters from the
  // data sub-process, answers it within a few cycles.
  const auto echo = exchangeOverQueues(commandPacket(CommandId::GetPose, 0, 0), zelor::test::kEventMs);
  ASSERT_TRUE(echo.got);
  EXPECT_EQ(echo.mtype, 1);
  EXPECT_LT(echo.ms, 100.0);
  EXPECT_EQ(u16At(echo.body + 4), 10);

  struct TextCase {
    const char* request;
    const char* reply;
  };
  for (const TextCase& c : {TextCase{"Hello", "unknow cmd"}, TextCase{"Hello()", "error"},
                            TextCase{"PositiveSolution()", ""}, TextCase{"a)b(c", "error"}}) {
    const auto request = textCommand(c.request);
    const auto reply = exchangeOverQueues(request, zelor::test::kEventMs);
    ASSERT_TRUE(reply.got) << c.request;
    EXPECT_LT(reply.ms, 500.0) << c.request;
    EXPECT_EQ(std::memcmp(reply.body, request.data(), 7), 0) << c.request;
    EXPECT_STREQ(reinterpret_cast<const char*>(reply.body + 7), c.reply) << c.request;
  }

  // More parameters than a packet holds: answered at once, length raised by 2.
  for (const std::uint16_t length : {std::uint16_t{4096}, std::uint16_t{0xFFFF}}) {
    const auto reply = exchangeOverQueues(commandPacket(CommandId::PTPJointParams, length, 0), zelor::test::kEventMs);
    ASSERT_TRUE(reply.got) << length;
    EXPECT_LT(reply.ms, 500.0) << length;
    EXPECT_EQ(u16At(reply.body + 2), static_cast<std::uint16_t>(length + 2));
    EXPECT_EQ(u16At(reply.body + 4), 80);
  }

  // A message longer than the body is dropped with one error line; the road
  // stays open.
  zelor::sim::drainLogChannel(kChannel15);
  auto channel15 = zelor::test::LogChannelTap::shared(kChannel15);
  const std::size_t from = channel15->size();
  const auto oversized = exchangeOverQueues(std::vector<std::uint8_t>(8000, 0xAA), 500);
  EXPECT_FALSE(oversized.got);
  const auto after = exchangeOverQueues(textCommand("Hello"), zelor::test::kEventMs);
  ASSERT_TRUE(after.got);
  EXPECT_STREQ(reinterpret_cast<const char*>(after.body + 7), "unknow cmd");
  // Logged before the next message was answered.
  EXPECT_TRUE(channel15->waitFor("found an error", zelor::test::kEventDeadline, 1, from));
  EXPECT_EQ(channel15->count("found an error", from), 1);
  const std::size_t reopenedFrom = channel15->size();

  // The request queue removed under the thread: it opens a new one.
  const int requests = msgget(ftok("/root/", 102), 0);
  ASSERT_GE(requests, 0);
  ASSERT_EQ(msgctl(requests, IPC_RMID, nullptr), 0);
  // Until the thread has made its new queue, a request finds none.
  zelor::test::QueueReply reopened;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (msgget(ftok("/root/", 102), 0) < 0) return false;
        reopened = exchangeOverQueues(textCommand("Hello()"), zelor::test::kEventMs);
        return reopened.got;
      },
      zelor::test::kEventDeadline));
  EXPECT_STREQ(reinterpret_cast<const char*>(reopened.body + 7), "error");
  EXPECT_TRUE(channel15->waitFor("found an error", zelor::test::kEventDeadline, 1, reopenedFrom));
  EXPECT_LE(channel15->count("found an error", reopenedFrom), 5);

  stop();
  EXPECT_NE(readFile(kErr).find("RTSStartRobot calls"), std::string::npos);
}

TEST_F(DataServerHost, TeachPendantModeFlagFiles) {
  touch(kPcMode);
  start();
  ASSERT_TRUE(waitUntil([] { return exists(kTpMode) && !exists(kPcMode); }, zelor::test::kStartUpDeadline));
  // Created once: a PC-mode file made afterwards stays.
  touch(kPcMode);
  EXPECT_TRUE(zelor::test::staysFalse([] { return !exists(kPcMode); }, 200ms)) << "removed";
  stop();
}

TEST_F(DataServerHost, WithTheTeachPendantFileAtStartEveryCallRemovesThePcModeFile) {
  touch(kTpMode);
  start();
  for (int round = 0; round < 2; ++round) {
    touch(kPcMode);
    EXPECT_TRUE(waitUntil([] { return !exists(kPcMode); }, zelor::test::kEventDeadline)) << "round " << round;
  }
  stop();
}

TEST_F(DataServerHost, PcModeWordTouchesNoFile) {
  touch(kPcMode);
  const auto r = zelor::test::runProcess(hostCommand({"--cycles", "25", "--pc-mode"}));
  ASSERT_EQ(r.exitCode, 0) << readFile(kErr);
  EXPECT_TRUE(exists(kPcMode));
  EXPECT_FALSE(exists(kTpMode));
}

TEST_F(DataServerHost, CollisionSettingReachesTheKernelsSwitch) {
  const std::string file = "/zelor/userdata/project/settings/function/collisionDect.json";
  const std::string original = readFile(file);
  for (const bool on : {true, false}) {
    std::ofstream(file) << "{\"value\": " << (on ? "true" : "false") << ", \"mode\": 0, \"level\": 1}\n";
    const auto r = zelor::test::runProcess(hostCommand({"--cycles", "3", "--project", "--collision-flag"}));
    ASSERT_EQ(r.exitCode, 0) << readFile(kErr);
    EXPECT_NE(readFile(kErr).find(std::string("gIsCollisionDect ") + (on ? "1" : "0")), std::string::npos)
        << readFile(kErr);
  }
  std::ofstream(file) << original;
}

TEST_F(DataServerHost, ReleaseStopsTheSubProcessesButNotThePacketExchange) {
  start({"--linger-ms", "4000"});
  kill(host_->pid(), SIGTERM);
  ASSERT_TRUE(waitUntil([] { return readFile(kLog).find("Quillon stopped") != std::string::npos; },
                        zelor::test::kStopDeadline));
  // The kernel no longer cycles; the exchange still answers, at the latest
  // after the mailbox's 2 s.
  const auto echo = exchangeOverQueues(commandPacket(CommandId::GetPose, 0, 0), zelor::test::kEventMs);
  ASSERT_TRUE(echo.got);
  EXPECT_LT(echo.ms, 2300.0);
  EXPECT_EQ(u16At(echo.body + 4), 10);
  stop();
  const auto left = zelor::test::runProcess({"/bin/sh", "-c", "pgrep -x zelor-plc-host || true"});
  EXPECT_EQ(left.out, "") << "left running";
}

TEST_F(DataServerHost, HoldWaitsForTheReleaseSignalAndStopEndsTheHold) {
  host_ = std::make_unique<zelor::test::ChildProcess>(hostCommand({"--hold"}));
  ASSERT_TRUE(waitUntil([] { return readFile(kErr).find("holding") != std::string::npos; }, 20s)) << readFile(kErr);
  // No cycle while held: the HTTP server leaves requests unanswered.
  EXPECT_FALSE(zelor::test::httpRequest(kDataPort, "GET", "/properties/axis", "", 1000).answered);
  kill(host_->pid(), SIGUSR1);
  const auto r = zelor::test::httpRequest(kDataPort, "GET", "/properties/axis", "", zelor::test::kEventMs);
  EXPECT_TRUE(r.answered);
  EXPECT_EQ(r.status, 200);
  stop();
}

TEST_F(DataServerHost, ReleaseDuringTheHoldEndsQuickly) {
  host_ = std::make_unique<zelor::test::ChildProcess>(hostCommand({"--hold"}));
  ASSERT_TRUE(waitUntil([] { return readFile(kErr).find("holding") != std::string::npos; }, 20s)) << readFile(kErr);
  // The event loop is still offering the kernel its collision thresholds.
  std::this_thread::sleep_for(500ms);
  const auto started = std::chrono::steady_clock::now();
  const int status = host_->stop(SIGTERM, zelor::test::kStopDeadline);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status)) << status << readFile(kErr);
  EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(kErr);
  EXPECT_LT(took, 5s);
}

TEST(DataServerHostOptions, DataServerModeNeedsItsLogFileAndAMissingLibraryIsAStartError) {
  auto r = zelor::test::runProcess({zelor::test::built::kPlcHost, "--key", "0x5A11", "--data-server"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--fifo-log is required"), std::string::npos) << r.err;
  r = zelor::test::runProcess(
      {zelor::test::built::kPlcHost, "--key", "0x5A11", "--quillon", "/tmp/no-libquillon.so", "--fifo-log", kLog});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot load /tmp/no-libquillon.so"), std::string::npos) << r.err;
  unlink(kLog);
}

}  // namespace ZELOR_TEST_UNIT
