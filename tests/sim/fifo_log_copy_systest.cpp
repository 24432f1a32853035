// The PLC host's copy of the data server's FIFO into its log file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/plc_host/fifo_log_copy.h"
#include "sim/plc_host/rotating_log_file.h"

namespace zelor::sim {
namespace ZELOR_TEST_UNIT {

constexpr const char* kFifo = "/tmp/copy.fifo";
constexpr const char* kLog = "/tmp/copy.log";
constexpr const char* kPrevious = "/tmp/copy.log.1";
constexpr const char* kKernel = "/tmp/copy_kernel.log";
constexpr const char* kKernelPrevious = "/tmp/copy_kernel.log.1";
constexpr const char* kKernelLine = "[DEBUG|writeLines@svr/quillon/subProcess/core/kernel_log_drain.cpp,23] ";

std::string readFile(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a file with the time of day in front of each taken off; a
// line without it is kept whole behind "NO TIME: ".
std::vector<std::string> untimed(const char* path) {
  static const std::regex stamp("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} ");
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) {
    lines.push_back(std::regex_search(line, stamp) ? line.substr(13) : "NO TIME: " + line);
  }
  return lines;
}

off_t sizeOf(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? st.st_size : -1;
}

class FifoCopy : public ::testing::Test {
 protected:
  void TearDown() override {
    copy_.Stop();
    unlink(kFifo);
    unlink(kLog);
    unlink(kPrevious);
    unlink(kKernel);
    unlink(kKernelPrevious);
  }

  // Writes as the data server does: a non-blocking writer that may come and go.
  static void writeLines(const std::string& line, int times) {
    const int fd = open(kFifo, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < times; ++i) {
      ssize_t n;
      // A full FIFO: the test waits where the data server would lose the line.
      while ((n = write(fd, line.data(), line.size())) < 0 && errno == EAGAIN) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_EQ(n, static_cast<ssize_t>(line.size()));
    }
    close(fd);
  }

  FifoLogCopy copy_;
};

TEST_F(FifoCopy, CreatesTheFifoAndCopiesEveryLineUpToTheStop) {
  std::string error;
  ASSERT_TRUE(copy_.Start(kFifo, kLog, FifoLogCopy::kDefaultMaxBytes, error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(kFifo, &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  writeLines("first line\n", 1);
  // A writer that closed and a new one: the copy goes on.
  writeLines("second line\n", 1);
  copy_.Stop();
  EXPECT_EQ(untimed(kLog), (std::vector<std::string>{"first line", "second line"}));
}

// The time in front is the time of day the line was copied.
TEST_F(FifoCopy, EveryLineBeginsWithTheTimeOfDayItWasCopied) {
  std::string error;
  ASSERT_TRUE(copy_.Start(kFifo, kLog, FifoLogCopy::kDefaultMaxBytes, error)) << error;
  const std::string before = timeOfDayPrefix(std::chrono::system_clock::now());
  writeLines("[DEBUG|start@svr/quillon/quillon.cpp,120] Quillon started\n", 1);
  copy_.Stop();
  const std::string after = timeOfDayPrefix(std::chrono::system_clock::now());
  const std::string text = readFile(kLog);
  ASSERT_EQ(text.size(), 13 + std::string("[DEBUG|start@svr/quillon/quillon.cpp,120] Quillon started\n").size()) << text;
  const std::string stamp = text.substr(0, 13);
  // (Unless the day turned meanwhile.)
  if (before <= after) {
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
  }
}

// With the echo on, the data server's own lines of clients that come and go
// also reach the run's terminal; the kernel's lines and the rest do not, and
// every line still goes into its file.
TEST_F(FifoCopy, EchoesTheDataServersClientLines) {
  int echo[2];
  ASSERT_EQ(pipe2(echo, O_CLOEXEC | O_NONBLOCK), 0);
  copy_.EchoClientLines(echo[1]);
  std::string error;
  ASSERT_TRUE(copy_.Start(kFifo, {kLog, FifoLogCopy::kDefaultMaxBytes}, {kKernel, FifoLogCopy::kDefaultMaxBytes},
                          error))
      << error;
  const std::vector<std::string> written = {
      "New connection from 127.0.0.1:54975 on socket 33",
      "[TRACE|addClient@svr/quillon/subProcess/debug/debug_sub_process.cpp,208] New client arrived, current count:1.",
      "[ERROR|onEvent@svr/quillon/subProcess/debug/debug_sub_process.cpp,239] Got an error on the connection: "
      "Connection reset by peer",
      "[serve] master on socket 33 silent for 60 s, connection closed",
      "[TRACE|init@svr/quillon/quillon.cpp,124] Quillon started",
      "[DEBUG|stop@algs/src/PTP/stopping/pause_handling.cpp,31] connection closed in a kernel line",
  };
  std::string all;
  for (const std::string& line : written) all += line + "\n";
  writeLines(all, 1);
  copy_.Stop();
  char buffer[4096];
  const ssize_t got = read(echo[0], buffer, sizeof buffer);
  close(echo[0]);
  // The copy has closed its end.
  EXPECT_EQ(fcntl(echo[1], F_GETFD), -1);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)),
            "[quillon] " + written[0] + "\n[quillon] " + written[1] + "\n[quillon] " + written[2] +
                "\n[quillon] " + written[3] + "\n");
  EXPECT_EQ(untimed(kLog), std::vector<std::string>(written.begin(), written.end() - 1));
  EXPECT_EQ(untimed(kKernel), std::vector<std::string>{written.back()});
}

struct SplitCase {
  const char* name;
  std::vector<std::string> written;  // lines into the FIFO
  std::vector<std::string> log;      // the data server's log, times taken off
  std::vector<std::string> kernel;   // the kernel's file, times taken off
};

class FifoCopySplit : public FifoCopy, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(FifoCopySplit, KernelLinesGoToTheirOwnFile) {
  std::string error;
  ASSERT_TRUE(copy_.Start(kFifo, {kLog, FifoLogCopy::kDefaultMaxBytes}, {kKernel, FifoLogCopy::kDefaultMaxBytes}, error))
      << error;
  for (const std::string& line : GetParam().written) writeLines(line + "\n", 1);
  copy_.Stop();
  EXPECT_EQ(untimed(kLog), GetParam().log);
  EXPECT_EQ(untimed(kKernel), GetParam().kernel);
}

const std::string kS3 = std::string(kKernelLine) + "S3:225.000,-175.000,-50.000";
const std::string kS3b = std::string(kKernelLine) + "S3:225.100,-175.000,-50.000";
const std::string kAlarm = std::string(kKernelLine) + "[ALARM]ID Occur:2";
const std::string kStarted = "[TRACE|init@svr/quillon/quillon.cpp,130] Quillon started";

INSTANTIATE_TEST_SUITE_P(
    Lines, FifoCopySplit,
    ::testing::Values(
        SplitCase{"DataServerLinesStay", {kStarted, "plain text"}, {kStarted, "plain text"}, {}},
        SplitCase{"CycleLinesLeave", {kStarted, kS3, kS3b, "after"}, {kStarted, "after"}, {kS3, kS3b}},
        SplitCase{"AlarmLinesInBoth", {kS3, kAlarm, kStarted}, {kAlarm, kStarted}, {kS3, kAlarm}},
        // Each file counts the repeats of its own lines: a data server line
        // between kernel copies does not break their count.
        SplitCase{"EachFileCollapsesItsOwnRepeats",
                  {kS3, kS3, kStarted, kS3, kS3},
                  {kStarted},
                  {kS3, "last message repeated 3 times"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// Without a kernel file, the kernel's lines stay with the rest.
TEST_F(FifoCopy, WithoutAKernelFileEveryLineStays) {
  std::string error;
  ASSERT_TRUE(copy_.Start(kFifo, kLog, FifoLogCopy::kDefaultMaxBytes, error)) << error;
  writeLines(kS3 + "\n" + kStarted + "\n", 1);
  copy_.Stop();
  EXPECT_EQ(untimed(kLog), (std::vector<std::string>{kS3, kStarted}));
  EXPECT_EQ(sizeOf(kKernel), -1);
}

// Each file rotates at its own bound: a flood of kernel lines leaves the
// data server's log, and its first lines, as they were.
TEST_F(FifoCopy, TheKernelFileRotatesOnItsOwn) {
  std::string error;
  constexpr off_t kKernelMax = 8192;
  ASSERT_TRUE(copy_.Start(kFifo, {kLog, FifoLogCopy::kDefaultMaxBytes}, {kKernel, kKernelMax}, error)) << error;
  writeLines(kStarted + "\n", 1);
  for (int i = 0; i < 1000; ++i) writeLines(std::string(kKernelLine) + "S3:" + std::to_string(100000 + i) + "\n", 1);
  writeLines("[ERROR|f@svr/a.cpp,1] last line\n", 1);
  copy_.Stop();
  EXPECT_EQ(untimed(kLog), (std::vector<std::string>{kStarted, "[ERROR|f@svr/a.cpp,1] last line"}));
  EXPECT_GT(sizeOf(kKernelPrevious), 0);
  EXPECT_LE(sizeOf(kKernelPrevious), kKernelMax + 4096);
  EXPECT_LE(sizeOf(kKernel), kKernelMax + 4096);
  EXPECT_EQ(sizeOf(kPrevious), -1);
  const std::vector<std::string> last = untimed(kKernel);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back(), std::string(kKernelLine) + "S3:100999");
}

// Nothing written follows a link, and only a regular file is written.
TEST_F(FifoCopy, RefusesALinkOrADirectoryAsALogFile) {
  ASSERT_EQ(symlink("/tmp/elsewhere.log", kLog), 0);
  std::string error;
  EXPECT_FALSE(copy_.Start(kFifo, kLog, FifoLogCopy::kDefaultMaxBytes, error));
  EXPECT_NE(error.find(kLog), std::string::npos) << error;
  EXPECT_EQ(sizeOf("/tmp/elsewhere.log"), -1);
  unlink(kLog);
  ASSERT_EQ(mkdir(kKernel, 0755), 0);
  EXPECT_FALSE(copy_.Start(kFifo, {kLog, FifoLogCopy::kDefaultMaxBytes}, {kKernel, FifoLogCopy::kDefaultMaxBytes}, error));
  EXPECT_NE(error.find(kKernel), std::string::npos) << error;
  rmdir(kKernel);
}

TEST_F(FifoCopy, RotatesAtItsBoundKeepingOnePreviousFile) {
  std::string error;
  constexpr off_t kMax = 8192;
  ASSERT_TRUE(copy_.Start(kFifo, kLog, kMax, error)) << error;
  // 100 kB of distinct lines (identical ones would be collapsed): several
  // rotations.
  for (int i = 0; i < 1000; ++i) writeLines(std::to_string(100000 + i) + std::string(92, 'x') + "\n", 1);
  copy_.Stop();
  EXPECT_GT(sizeOf(kPrevious), 0);
  EXPECT_LE(sizeOf(kPrevious), kMax + 4096);
  EXPECT_LE(sizeOf(kLog), kMax + 4096);
}

TEST_F(FifoCopy, RefusesAPathThatIsNoFifo) {
  std::ofstream(kFifo) << "plain file";
  std::string error;
  EXPECT_FALSE(copy_.Start(kFifo, kLog, FifoLogCopy::kDefaultMaxBytes, error));
  EXPECT_NE(error.find("is not a FIFO"), std::string::npos) << error;
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::sim
