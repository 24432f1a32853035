// The data server's background threads in the PLC-runtime stand-in: all five
// (the stop duty among them) run beside the event loop, and a stop ends them, so the release returns
// and the host exits while the status-light thread is busy with an alarm.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/svr/support/recording_host.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

// Names of the process's threads, with their numbers.
std::map<std::string, int> threadNames(pid_t pid) {
  std::map<std::string, int> names;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string name;
    std::getline(std::ifstream(dir + "/" + e->d_name + "/comm"), name);
    ++names[name];
  }
  closedir(d);
  return names;
}

class BackgroundThreads : public RecordingHost {};

TEST_F(BackgroundThreads, AStopEndsEveryThreadSoTheReleaseAndTheExitComplete) {
  // A kernel alarm keeps the status-light thread exchanging packets.
  control("alarms 01\n");
  host_ = std::make_unique<ChildProcess>(
      dataServerHostCommand(kKey, {"--vantrel", built::kRecordingKernel, "--linger-ms", "1000"}));
  ASSERT_TRUE(waitForHttp(kDataPort, "/properties/axis", kStartUpMs)) << readWholeFile(kHostErr);
  ASSERT_TRUE(waitFor([&] { return std::atomic_ref<std::int32_t>(records().axesGroup.m_LightCode).load() == 256; },
                      kStartUpDeadline));
  const pid_t pid = host_->pid();
  // Thread names keep 15 characters: the five background threads share one.
  std::map<std::string, int> names = threadNames(pid);
  EXPECT_EQ(names["DataSubProcess"], 1);
  EXPECT_EQ(names["DataSubProcess-"], 5);

  // The release stops the sub-processes in turn; the data server's own part
  // lies between these two lines of its output.
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const auto seen = [](const char* line) { return readWholeFile(kHostFifoLog).find(line) != std::string::npos; };
  ASSERT_TRUE(waitFor([&] { return seen("Quillon stopping data"); }, kStopDeadline, 1ms));
  const auto dataBegin = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] { return seen("Quillon stopping debug"); }, kStopDeadline, 1ms))
      << "the data server's stop hangs";
  const auto dataStop = std::chrono::steady_clock::now() - dataBegin;
  ASSERT_TRUE(
      waitFor([] { return readWholeFile(kHostErr).find("plc host: released") != std::string::npos; }, kStopDeadline))
      << readWholeFile(kHostErr);
  const auto released = std::chrono::steady_clock::now() - begin;
  const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // Generous: the event loop ends at its 2 s tick, and the status-light
  // thread's exchange under way ends by its own time-out meanwhile.
  EXPECT_LE(dataStop, 6s) << ms(dataStop) << " ms";
  EXPECT_LE(released, 10s) << ms(released) << " ms";
  // Lingering after the release: none of the data server's threads is left.
  names = threadNames(pid);
  EXPECT_EQ(names["DataSubProcess"] + names["DataSubProcess-"], 0);

  const int status = host_->stop(0, zelor::test::kStopDeadline);
  host_.reset();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readWholeFile(kHostErr);
  std::printf("data server stop %lld ms, release %lld ms, exit %lld ms (1000 ms lingering)\n",
              static_cast<long long>(ms(dataStop)), static_cast<long long>(ms(released)),
              static_cast<long long>(ms(std::chrono::steady_clock::now() - begin)));
}

}  // namespace ZELOR_TEST_UNIT
