// The kernel's log lines leave the cycle through a lock-free ring: the cycle
// never waits for the reader, a reader that falls behind loses the oldest
// lines (and counts them), and every line it reads is whole.
#include "svr/quillon/subProcess/core/kernel_log_ring.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/control/cycle/vantrel_cycle.h"
#include "lib/log/line_log.h"
#include "tests/harness/stdout_capture.h"
#include "svr/quillon/subProcess/core/core_callbacks.h"
#include "svr/quillon/subProcess/core/kernel_log_drain.h"

namespace ZELOR_TEST_UNIT {

long voluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Line n: its number, a filler of a length that varies with n, and a
// checksum of both, so that a line mixed from two writes shows.
std::string numberedLine(std::uint64_t n) {
  const std::string filler(n % 200, static_cast<char>('a' + n % 26));
  unsigned sum = 0;
  for (char c : std::to_string(n) + filler) sum = sum * 31 + static_cast<unsigned char>(c);
  return "line " + std::to_string(n) + " " + filler + " sum " + std::to_string(sum) + "\r\n";
}

// The number of a whole numbered line, or -1.
long long wholeLineNumber(const char* line) {
  unsigned long long n = 0;
  if (std::sscanf(line, "line %llu ", &n) != 1) return -1;
  return numberedLine(n) == line ? static_cast<long long>(n) : -1;
}

void drainAll(KernelLogRing& ring) {
  char line[KernelLogRing::kLineBytes];
  while (ring.pop(line)) {
  }
}

TEST(KernelLogRing, TheCycleFillsItWithoutWaitingAndTheReaderGetsTheNewestWholeLines) {
  // The ring the kernel's log callback fills, through that callback.
  core_interface table{};
  fillCoreCallbacks(table);
  KernelLogRing& ring = kernelLogRing();
  drainAll(ring);
  const std::uint64_t droppedBefore = ring.dropped();

  constexpr std::uint64_t kOver = 100;
  constexpr std::uint64_t kLines = KernelLogRing::kSlots + kOver;
  std::string lines[kLines];
  for (std::uint64_t n = 0; n < kLines; ++n) lines[n] = numberedLine(n);
  const long before = voluntarySwitches();
  for (std::uint64_t n = 0; n < kLines; ++n) table.log(lines[n].c_str());
  EXPECT_EQ(voluntarySwitches(), before) << "the cycle waited while it logged";

  char line[KernelLogRing::kLineBytes];
  std::uint64_t next = kOver;
  while (ring.pop(line)) {
    ASSERT_LT(next, kLines);
    EXPECT_EQ(wholeLineNumber(line), static_cast<long long>(next)) << line;
    ++next;
  }
  EXPECT_EQ(next, kLines) << "the newest lines are all there";
  EXPECT_EQ(ring.dropped() - droppedBefore, kOver);
  EXPECT_FALSE(ring.pop(line)) << "nothing read twice";
}

TEST(KernelLogRing, LinesLongerThanASlotAreCutAndNullIsIgnored) {
  auto ring = std::make_unique<KernelLogRing>();
  const std::string longLine(1000, 'x');
  ring->push(longLine.c_str());
  ring->push(nullptr);
  ring->push("");
  char line[KernelLogRing::kLineBytes];
  ASSERT_TRUE(ring->pop(line));
  EXPECT_EQ(std::string(line), std::string(KernelLogRing::kLineBytes - 1, 'x'));
  ASSERT_TRUE(ring->pop(line));
  EXPECT_EQ(std::string(line), "");
  EXPECT_FALSE(ring->pop(line));
  EXPECT_EQ(ring->pushed(), 2u);
  EXPECT_EQ(ring->dropped(), 0u);
}

// A writer and the reader at once: every line read is whole and in order,
// and what was neither read nor counted lost is nothing.
TEST(KernelLogRing, AReaderBesideAWriterReadsOnlyWholeLines) {
  auto ring = std::make_unique<KernelLogRing>();
  constexpr std::uint64_t kLines = 100000;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    for (std::uint64_t n = 0; n < kLines; ++n) ring->push(numberedLine(n).c_str());
    written = true;
  });
  std::uint64_t read = 0;
  long long last = -1;
  bool torn = false;
  char line[KernelLogRing::kLineBytes];
  for (;;) {
    const bool done = written.load();
    while (ring->pop(line)) {
      const long long n = wholeLineNumber(line);
      if (n < 0 || n <= last) {
        torn = true;
        ADD_FAILURE() << "not whole or out of order after " << last << ": " << line;
        break;
      }
      last = n;
      ++read;
    }
    if (torn || done) break;
  }
  writer.join();
  if (!torn) {
    EXPECT_EQ(read + ring->dropped(), kLines);
    EXPECT_EQ(last, static_cast<long long>(kLines - 1));
  }
}

// The drain writes the lines into the data server's log without the
// kernel's line end, and reports the lines the ring lost.
TEST(KernelLogRing, TheDrainWritesTheLinesAndTheLossIntoTheLog) {
  auto ring = std::make_unique<KernelLogRing>();
  KernelLogDrain drain(*ring);
  ring->push("elapsed ERR_ALGS_TIMEOUT\r\n");
  ring->push("elapsed[0] 12\r\n");
  zelor::test::StdoutCapture out;
  drain.drainOnce();
  for (std::size_t i = 0; i < KernelLogRing::kSlots + 3; ++i) ring->push("filler\r\n");
  drain.drainOnce();
  drain.drainOnce();
  const std::string printed = out.finish();
  EXPECT_NE(printed.find("] elapsed ERR_ALGS_TIMEOUT\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("] elapsed[0] 12\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\r'), std::string::npos) << printed;
  EXPECT_NE(printed.find("kernel log: 3 lines lost (3 in all)"), std::string::npos) << printed;
  std::size_t losses = 0;
  for (std::size_t at = printed.find("lines lost"); at != std::string::npos; at = printed.find("lines lost", at + 1)) {
    ++losses;
  }
  EXPECT_EQ(losses, 1u) << "a loss is reported once";
}

// The data server's log is a FIFO whose reader wakes on every write: the
// lines of one drain leave together, in writes of whole lines no longer than
// a pipe writes at once, in their order, whether the log is the descriptor
// or standard output with the one-byte buffer the data server gives it. A
// packet socket keeps each write apart; a child process owns the streams.
struct DrainTarget {
  const char* name;
  bool descriptor;
  friend void PrintTo(const DrainTarget& target, std::ostream* out) { *out << target.name; }
};

class DrainWrites : public ::testing::TestWithParam<DrainTarget> {};

TEST_P(DrainWrites, TheLinesOfADrainLeaveInFewWritesOfWholeLines) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  constexpr std::uint64_t kLines = 60;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[1]);
    auto ring = std::make_unique<KernelLogRing>();
    KernelLogDrain drain(*ring);
    for (std::uint64_t n = 0; n < kLines; ++n) ring->push(numberedLine(n).c_str());
    if (GetParam().descriptor) {
      zelor::log::setLineLogTarget(fds[0], zelor::log::kLineLogDescriptorMode);
    } else {
      zelor::log::setLineLogTarget(-1, 0);
      static char buffer[BUFSIZ];
      if (dup2(fds[0], STDOUT_FILENO) < 0) _exit(2);
      setbuffer(stdout, buffer, 1);
    }
    drain.drainOnce();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[0]);
  std::vector<std::string> writes;
  char packet[2 * PIPE_BUF];
  for (ssize_t n; (n = recv(fds[1], packet, sizeof packet, 0)) > 0;) writes.emplace_back(packet, static_cast<std::size_t>(n));
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string all;
  for (const std::string& w : writes) {
    EXPECT_LE(w.size(), static_cast<std::size_t>(PIPE_BUF));
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back(), '\n') << "a write ends with a whole line";
    all += w;
  }
  EXPECT_LE(writes.size(), all.size() / (PIPE_BUF - zelor::log::kLineLogBufferSize) + 1) << all;
  std::uint64_t next = 0;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    const std::size_t text = all.find("] ", at);
    ASSERT_NE(text, std::string::npos);
    EXPECT_EQ(wholeLineNumber((all.substr(text + 2, end - text - 2) + "\r\n").c_str()), static_cast<long long>(next));
    ++next;
    at = end + 1;
  }
  EXPECT_EQ(next, kLines);
}

INSTANTIATE_TEST_SUITE_P(Logs, DrainWrites,
                         ::testing::Values(DrainTarget{"Descriptor", true}, DrainTarget{"OneByteBufferedStdout", false}),
                         [](const ::testing::TestParamInfo<DrainTarget>& info) { return info.param.name; });

// A kernel line written through the data server's callbacks: the data
// server's log names where the kernel logged it (level, function, source,
// line), not the drain; the debug stream still gets the text as the kernel
// wrote it; one text logged at two places is two lines, not a repeat.
TEST(KernelLogRing, EachKernelLineNamesWhereTheKernelLoggedIt) {
  core_interface table{};
  fillCoreCallbacks(table);
  core_interface* const saved = gp_core_interface_inst;
  gp_core_interface_inst = &table;
  vantrel_set_log_at(coreLogAt);
  KernelLogRing& ring = kernelLogRing();
  drainAll(ring);
  KernelLogDrain drain(ring);
  struct Forwarded {
    std::vector<std::string> lines;
    static void take(void* self, const char* line) { static_cast<Forwarded*>(self)->lines.emplace_back(line); }
  } forwarded;
  setKernelLineForward(&forwarded, &Forwarded::take);

  zelor::test::StdoutCapture out;
  const int firstLine = __LINE__ + 1;
  KernelLog("S3:%d,%d,%d\r\n", 1, 2, 3);
  KernelLogText("MOVJ pause stop \r\n");
  KernelLogText("MOVJ pause stop \r\n");
  drain.drainOnce();
  drain.stop();
  setKernelLineForward(nullptr, nullptr);
  vantrel_set_log_at(nullptr);
  gp_core_interface_inst = saved;
  const std::string printed = out.finish();

  const std::string file = __FILE__;
  for (int i = 0; i < 3; ++i) {
    const std::string text = i == 0 ? "S3:1,2,3" : "MOVJ pause stop ";
    const std::string expected = "[DEBUG|" + std::string(__func__) + "@" + file + "," + std::to_string(firstLine + i) +
                                 "] " + text + "\n";
    EXPECT_NE(printed.find(expected), std::string::npos) << "expected " << expected << "in\n" << printed;
  }
  EXPECT_EQ(printed.find("writeLines@"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("repeated"), std::string::npos) << "two sites, two lines\n" << printed;
  EXPECT_EQ(forwarded.lines, (std::vector<std::string>{"S3:1,2,3\r\n", "MOVJ pause stop \r\n", "MOVJ pause stop \r\n"}));
}

// The same line again and again from one site is counted, the count being
// the drain's own line; a line given without a site (a host's plain log
// callback) is the drain's too.
TEST(KernelLogRing, RepeatsOfOneSiteAreCountedAndLinesWithoutASiteAreTheDrains) {
  auto ring = std::make_unique<KernelLogRing>();
  KernelLogDrain drain(*ring);
  const LoggedAt at{"DEBUG", "algs/src/PTP/stopping/playback.cpp", "PlayBack", 41};
  zelor::test::StdoutCapture out;
  for (int i = 0; i < 5; ++i) ring->push("PlayBack  gCmdFinishFlag == true\r\n", &at);
  ring->push("no site\r\n");
  drain.drainOnce();
  drain.stop();
  const std::string printed = out.finish();
  const std::string line = "[DEBUG|PlayBack@algs/src/PTP/stopping/playback.cpp,41] PlayBack  gCmdFinishFlag == true\n";
  std::size_t copies = 0;
  for (std::size_t i = printed.find(line); i != std::string::npos; i = printed.find(line, i + 1)) ++copies;
  EXPECT_EQ(copies, 1u) << printed;
  EXPECT_NE(printed.find("kernel_log_drain.cpp,"), std::string::npos) << printed;
  EXPECT_NE(printed.find("] last message repeated 4 times\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("] no site\n"), std::string::npos) << printed;
  const std::size_t noSite = printed.find("] no site\n");
  const std::size_t prefix = printed.rfind('[', noSite);
  EXPECT_NE(printed.substr(prefix, noSite - prefix).find("@"), std::string::npos);
  EXPECT_NE(printed.substr(prefix, noSite - prefix).find("kernel_log_drain.cpp"), std::string::npos)
      << printed.substr(prefix, noSite - prefix);
}

// Started, the drain empties the ring by itself; stopped, it is joined.
TEST(KernelLogRing, TheStartedDrainEmptiesTheRingUntilStopped) {
  auto ring = std::make_unique<KernelLogRing>();
  KernelLogDrain drain(*ring);
  zelor::test::StdoutCapture out;
  drain.start();
  ring->push("first\r\n");
  drain.stop();
  ring->push("after stop\r\n");
  const std::string printed = out.finish();
  EXPECT_NE(printed.find("] first\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("after stop"), std::string::npos) << printed;
  char line[KernelLogRing::kLineBytes];
  EXPECT_TRUE(ring->pop(line));
  EXPECT_STREQ(line, "after stop\r\n");
}

}  // namespace ZELOR_TEST_UNIT
