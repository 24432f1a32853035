// Load identification runs against the real data server in the PLC-runtime
// stand-in: the recording kernel fills the identification buffer, the
// router-peer tool plays the script's status (channel 7) and the control
// program's side of the file hand-over (channels 11 and 12).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/protocol/command_ids.h"
#include "sim/recording_kernel/excit_pattern.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/pending_request.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

constexpr const char* kNotDone = "{\"value\":false,\n\"errorCode\":0\n}";
constexpr const char* kDone = "{\"value\":true,\n\"errorCode\":0\n}";
constexpr const char* kTooFew = "{\"value\":false,\n\"errorCode\":1\n}";
constexpr const char* kStopped = "{\"value\":false,\n\"errorCode\":2\n}";

std::string peer(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {built::kRouterPeer};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv).out;
}
void scriptRunning(bool on) { ASSERT_EQ(runProcess({built::kRouterPeer, "write", "7", on ? "000101" : "000100"}).exitCode, 0); }

std::vector<std::string> csvLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Line i of the file as the pattern of the recording kernel gives it.
std::string patternLine(std::uint32_t i) {
  std::ostringstream out;
  out.precision(7);
  for (int k = 0; k < 8; ++k) out << rec::excitValue(i, k) << ",";
  out << "0,0,0,0,";
  return out.str();
}

std::string identify(const std::string& name, bool value) {
  return "{\"value\":" + std::string(value ? "true" : "false") + ",\"name\":\"" + name + "\"}";
}

class LoadIdentification : public RecordingHost {
 protected:
  void TearDown() override {
    for (const char* f : {"/tmp/identify1.csv", "/tmp/identify2.csv", "/tmp/x.csv"}) unlink(f);
    RecordingHost::TearDown();
  }
  HttpReply result() { return get("/settings/autoIdentifyResult"); }
  // One run: started, the script runs, the kernel writes `records` (and the
  // size `size` when given), the script ends.
  void run(const std::string& name, int records, const std::string& size = "") {
    const int waits = countLines(".........Wait Lua Running status:");
    const int running = countLines(".........Wait Lua Running status:1");
    const int ends = countLines("wait  stop status ...");
    ASSERT_EQ(post("/settings/autoIdentify", identify(name, true)).body, "{\"status\":true}");
    // The buffer is published before the first question.
    ASSERT_TRUE(pollUntil([&] { return countLines(".........Wait Lua Running status:") > waits; }, kEventDeadline));
    scriptRunning(true);
    ASSERT_TRUE(pollUntil([&] { return countLines(".........Wait Lua Running status:1") > running; }, kEventDeadline));
    control("excit " + std::to_string(records) + (size.empty() ? "" : " " + size) + "\n");
    ASSERT_TRUE(pollUntil([&] { return countLines("wait  stop status ...") > ends; }, kEventDeadline));
    scriptRunning(false);
  }
};

TEST_F(LoadIdentification, TwoRunsWriteTheirFilesAndTheSecondIsHandedOver) {
  start();
  EXPECT_EQ(result().body, kNotDone);

  run("identify1", 100);
  ASSERT_TRUE(waitForLine(".............sucess..........", kEventDeadline));
  const auto lines = csvLines("/tmp/identify1.csv");
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[0], patternLine(0));
  EXPECT_EQ(lines[99], patternLine(99));
  EXPECT_EQ(peer({"read", "11"}), "empty\n");
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(result().body, kDone);
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GT(took, 1700ms);
  EXPECT_LT(took, 2300ms);

  control("");
  run("identify2", 150);
  ASSERT_TRUE(pollUntil([] { return access("/tmp/identify2.csv", F_OK) == 0; }, kEventDeadline));
  ASSERT_TRUE(
      pollUntil([&] { return countLines(".............Wait cp/rm identify done ..........") > 0; }, kEventDeadline));
  EXPECT_EQ(peer({"read", "11"}), "00 01 01\n");
  EXPECT_EQ(csvLines("/tmp/identify2.csv").size(), 150u);
  EXPECT_EQ(result().body, kNotDone);
  ASSERT_EQ(runProcess({built::kRouterPeer, "write", "12", "01"}).exitCode, 0);
  ASSERT_TRUE(waitForLine("............. cp/rm identify done ..........", kEventDeadline));
  ASSERT_TRUE(pollUntil([&] { return countLines(".............sucess..........") >= 2; }, kEventDeadline));
  EXPECT_EQ(result().body, kDone);
  stop();
}

// /tmp is everyone's: a link planted under the run's file name is replaced,
// never written through.
TEST_F(LoadIdentification, ALinkPlantedUnderTheFileNameIsNotWrittenThrough) {
  const char* victim = "/tmp/identify_victim.txt";
  std::ofstream(victim) << "precious";
  ASSERT_EQ(symlink(victim, "/tmp/identify1.csv"), 0);
  start();
  run("identify1", 100);
  ASSERT_TRUE(waitForLine(".............sucess..........", kEventDeadline));
  std::ifstream in(victim);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "precious");
  struct stat st{};
  ASSERT_EQ(lstat("/tmp/identify1.csv", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(csvLines("/tmp/identify1.csv").size(), 100u);
  unlink(victim);
  stop();
}

TEST_F(LoadIdentification, TooFewRecordsFailAndTheCapHolds) {
  start();
  run("identify1", 99);
  ASSERT_TRUE(waitForLine("list_Pos.size()<100;Exit..........", kEventDeadline));
  EXPECT_EQ(result().body, kTooFew);
  EXPECT_NE(access("/tmp/identify1.csv", F_OK), 0);

  // The buffer was released: a new run collects, and the size above the
  // capacity is held to it.
  control("");
  run("identify1", 30000, "40000");
  ASSERT_TRUE(waitForLine(".............sucess..........", 20s));
  const auto lines = csvLines("/tmp/identify1.csv");
  EXPECT_EQ(lines.size(), 30000u);
  if (!lines.empty()) {
    EXPECT_EQ(lines.back(), patternLine(29999));
  }
  stop();
}

TEST_F(LoadIdentification, NamesMustBeOneFileNameAndAStopAlwaysStops) {
  start();
  for (const char* name : {"../x", "a/b", "", ".", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(post("/settings/autoIdentify", identify(name, true)).status, 500);
  }
  EXPECT_EQ(countLines("Start saveExcitProcess"), 0);
  EXPECT_EQ(countLines("identifyname:"), 0);
  EXPECT_NE(access("/x.csv", F_OK), 0);
  EXPECT_EQ(post("/settings/autoIdentify", "{\"name\":\"identify1\"}").status, 500);
  EXPECT_EQ(post("/settings/autoIdentify", "{bad").status, 500);

  const std::size_t from = rec::loggedPackets().size();
  EXPECT_EQ(post("/settings/autoIdentify", identify("", false)).body, "{\"status\":true}");
  bool stopped = false;
  const auto packets = rec::loggedPackets();
  for (std::size_t i = from; i < packets.size(); ++i)
    stopped = stopped || packets[i].id == wireId(CommandId::QueuedCmdStopClearExec);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(get("/settings/autoIdentify").body, "{\"status\":false}");
  // Nothing was identified: the stop is no success.
  EXPECT_EQ(result().body, kStopped);
  EXPECT_EQ(post("/settings/autoIdentifyResult", "{}").body, "{\"status\":false}");
  stop();
}

// Stopped halfway (samples collected, the script then ended), a run reads
// not succeeded, writes no file and hands nothing over; the next run is
// taken and collects.
TEST_F(LoadIdentification, AStoppedRunReadsNotSucceeded) {
  start();
  for (const char* name : {"identify1", "identify2"}) {
    SCOPED_TRACE(name);
    const int stops = countLines("was stopped");
    const int waits = countLines(".........Wait Lua Running status:");
    const int running = countLines(".........Wait Lua Running status:1");
    ASSERT_EQ(post("/settings/autoIdentify", identify(name, true)).body, "{\"status\":true}");
    ASSERT_TRUE(pollUntil([&] { return countLines(".........Wait Lua Running status:") > waits; }, kEventDeadline));
    scriptRunning(true);
    ASSERT_TRUE(pollUntil([&] { return countLines(".........Wait Lua Running status:1") > running; }, kEventDeadline));
    control("excit 150\n");
    ASSERT_EQ(post("/settings/autoIdentify", identify(name, false)).body, "{\"status\":true}");
    EXPECT_EQ(result().body, kStopped);
    scriptRunning(false);
    ASSERT_TRUE(pollUntil([&] { return countLines("was stopped") > stops; }, kEventDeadline)) << "the run never ended";
    EXPECT_EQ(result().body, kStopped);
    EXPECT_EQ(countLines(".............sucess.........."), 0);
    EXPECT_NE(access(("/tmp/" + std::string(name) + ".csv").c_str(), F_OK), 0);
    EXPECT_EQ(peer({"read", "11"}), "empty\n");
    control("");
  }
  run("identify1", 100);
  ASSERT_TRUE(waitForLine(".............sucess..........", kEventDeadline));
  EXPECT_EQ(result().body, kDone);
  EXPECT_EQ(countLines("in use by another run"), 0);
  stop();
}

// A start while a run collects is refused and leaves that run alone.
TEST_F(LoadIdentification, AStartWhileARunCollectsIsRefused) {
  start();
  const int waits = countLines(".........Wait Lua Running status:");
  ASSERT_EQ(post("/settings/autoIdentify", identify("identify1", true)).body, "{\"status\":true}");
  ASSERT_TRUE(pollUntil([&] { return countLines(".........Wait Lua Running status:") > waits; }, kEventDeadline));
  EXPECT_EQ(post("/settings/autoIdentify", identify("identify2", true)).body, "{\"status\":false}");
  EXPECT_EQ(get("/settings/autoIdentify").body, "{\"status\":true}");
  EXPECT_EQ(result().body, kNotDone);

  const int running = countLines(".........Wait Lua Running status:1");
  const int ends = countLines("wait  stop status ...");
  scriptRunning(true);
  ASSERT_TRUE(pollUntil([&] { return countLines(".........Wait Lua Running status:1") > running; }, kEventDeadline));
  control("excit 100\n");
  ASSERT_TRUE(pollUntil([&] { return countLines("wait  stop status ...") > ends; }, kEventDeadline));
  scriptRunning(false);
  ASSERT_TRUE(waitForLine(".............sucess..........", kEventDeadline));
  EXPECT_EQ(countLines("in use by another run"), 0);
  EXPECT_EQ(csvLines("/tmp/identify1.csv").size(), 100u);
  EXPECT_NE(access("/tmp/identify2.csv", F_OK), 0);
  EXPECT_EQ(countLines("Start saveExcitProcess"), 1);
  EXPECT_EQ(result().body, kDone);
  stop();
}

// The 2 s before a true result do not hold the data port: a panel stop sent
// meanwhile is answered while the result is still on its way.
TEST_F(LoadIdentification, APanelStopIsServedWhileTheResultWaits) {
  start();
  run("identify1", 100);
  ASSERT_TRUE(waitForLine(".............sucess..........", kEventDeadline));
  const int held = countLines("Wait m_isidentifyDone 2s!!!");
  PendingRequest pending(kDataPort, "GET", "/settings/autoIdentifyResult");
  ASSERT_TRUE(pending.sent());
  ASSERT_TRUE(pollUntil([&] { return countLines("Wait m_isidentifyDone 2s!!!") > held; }, kEventDeadline));
  const HttpReply stopReply = post("/panel/emergencyStop", R"({"value":true})");
  const bool resultOpen = !pending.answered();
  EXPECT_EQ(stopReply.status, 200);
  EXPECT_EQ(stopReply.body, "{\"status\":\"true\"}");
  EXPECT_TRUE(resultOpen) << "the stop was answered only after the result";
  EXPECT_EQ(pending.reply(kEventDeadline).body, kDone);
  stop();
}

TEST_F(LoadIdentification, ARunWaitingOnTheScriptOrTheHandOverEndsWithTheRelease) {
  start();
  // Waiting for the script to start.
  ASSERT_EQ(post("/settings/autoIdentify", identify("identify1", true)).body, "{\"status\":true}");
  ASSERT_TRUE(waitForLine(".........Wait Lua Running status:0", kEventDeadline));
  // A run that held the stop would wait for ever: stop() fails unless the
  // host ends by itself, with status 0, within the stop's grace.
  const std::string err = stop();
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;

  // Waiting for the control program's answer on channel 12.
  rec::removeFiles();
  start();
  run("identify2", 100);
  ASSERT_TRUE(waitForLine(".............Wait cp/rm identify done ..........", kEventDeadline));
  const std::string err2 = stop();
  EXPECT_EQ(err2.find("Sanitizer"), std::string::npos) << err2;
}

}  // namespace ZELOR_TEST_UNIT
