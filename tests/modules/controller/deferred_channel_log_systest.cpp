// Channel 15 written by its own thread: every line logged reaches the
// channel's queue, each logging thread's lines in the order it logged them,
// flush() returns once they are written, and stop() writes what is queued.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lib/log/ombrel.h"
#include "modules/controller/deferred_channel_log.h"
#include "tests/harness/log_channel_tap.h"

namespace zelor::test {
namespace {

using namespace std::chrono_literals;

constexpr int kChannel = 15;
constexpr int kError = 4;

void logLines(int thread, int count) {
  for (int i = 0; i < count; ++i)
    spdlog::ombrel::basicLog(~kChannel, __LINE__, "deferredTest", kError, "thread {} line {}", thread, i);
}

// Per logging thread, the line numbers in the order they reached the queue.
std::map<int, std::vector<int>> linesByThread(const std::vector<std::string>& lines) {
  static const std::regex shape(R"(thread (\d+) line (\d+))");
  std::map<int, std::vector<int>> found;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, shape)) found[std::stoi(m[1])].push_back(std::stoi(m[2]));
  }
  return found;
}

void expectEveryLineInOrder(const std::map<int, std::vector<int>>& found, int threads, int perThread) {
  ASSERT_EQ(found.size(), static_cast<std::size_t>(threads));
  for (const auto& [thread, numbers] : found) {
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(perThread)) << "thread " << thread;
    for (int i = 0; i < perThread; ++i) ASSERT_EQ(numbers[i], i) << "thread " << thread << " at " << i;
  }
}

TEST(DeferredChannelLog, LinesOfSeveralThreadsAllArriveEachThreadInItsOrder) {
  const auto tap = LogChannelTap::shared(kChannel);
  spdlog::ombrel::Instance();
  brevan::DeferredChannelLog deferred(kChannel);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) loggers.emplace_back(logLines, t, kPerThread);
  for (std::thread& t : loggers) t.join();
  deferred.flush();
  ASSERT_TRUE(tap->waitFor("deferredTest", 10s, kThreads * kPerThread));
  expectEveryLineInOrder(linesByThread(tap->lines()), kThreads, kPerThread);
}

TEST(DeferredChannelLog, StopWritesWhatIsQueuedAndLaterLinesGoStraightOut) {
  const auto tap = LogChannelTap::shared(kChannel);
  spdlog::ombrel::Instance();
  brevan::DeferredChannelLog deferred(kChannel);
  constexpr int kQueued = 500;
  logLines(0, kQueued);
  deferred.stop();
  // Nothing is left to a writer thread once stop() has returned.
  logLines(1, 3);
  ASSERT_TRUE(tap->waitFor("deferredTest", 10s, kQueued + 3));
  const auto found = linesByThread(tap->lines());
  ASSERT_EQ(found.at(0).size(), static_cast<std::size_t>(kQueued));
  for (int i = 0; i < kQueued; ++i) ASSERT_EQ(found.at(0)[i], i);
  EXPECT_EQ(found.at(1), (std::vector<int>{0, 1, 2}));
}

// The voluntary context switches (each one a wake-up after) of this
// process's thread named `name`; -1 when there is none.
long wakeUpsOf(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    std::getline(comm, taskName);
    if (taskName != name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
  }
  return -1;
}

TEST(DeferredChannelLog, LinesThatKeepComingWakeTheWriterAboutOnceAPeriodNotOncePerLine) {
  const auto tap = LogChannelTap::shared(kChannel);
  spdlog::ombrel::Instance();
  brevan::DeferredChannelLog deferred(kChannel);
  // A command every 200 us, as a client polling a status read sends them.
  constexpr int kLines = 200;
  const long before = wakeUpsOf("channel-log");
  ASSERT_GE(before, 0) << "no writer thread";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) {
    spdlog::ombrel::basicLog(~kChannel, __LINE__, "deferredTest", kError, "thread {} line {}", 0, i);
    std::this_thread::sleep_for(200us);
  }
  const auto span = std::chrono::steady_clock::now() - start;
  const long wakeUps = wakeUpsOf("channel-log") - before;
  deferred.flush();
  ASSERT_TRUE(tap->waitFor("deferredTest", 10s, kLines));
  expectEveryLineInOrder(linesByThread(tap->lines()), 1, kLines);
  // Two a period at most (the gathering period and the one after it), and a
  // few around the ends; a slowed machine stretches the span, never the rate.
  const long periods = static_cast<long>(span / 10ms) + 1;
  EXPECT_LE(wakeUps, 2 * periods + 4) << "over " << std::chrono::duration<double, std::milli>(span).count()
                                       << " ms for " << kLines << " lines";
}

}  // namespace
}  // namespace zelor::test
