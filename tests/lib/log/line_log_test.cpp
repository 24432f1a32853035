// Line log: the "[LEVEL|func@file,line] " form, on stdout or a descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/log/line_log.h"

namespace ZELOR_TEST_UNIT {

// Reads until read returns 0 or fails. With a pipe it returns 0 only once every write end is
// closed, which is why collect closes fds_[1] first.
std::string readAll(int fd) {
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  return all;
}

class LineLogToPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    // Enlarges the pipe to 1 MiB (Linux only; the result is not checked). Nothing reads the pipe
    // until collect, and the concurrent test writes 800 lines of over 300 bytes each, which would
    // otherwise fill it and block the writers.
    fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
    zelor::log::setLineLogTarget(fds_[1], zelor::log::kLineLogDescriptorMode);
  }
  void TearDown() override {
    // Switches the log back to stdout, the form LineLogToStdout expects, before the read end is
    // closed.
    zelor::log::setLineLogTarget(-1, 0);
    close(fds_[0]);
  }
  std::string collect() {
    close(fds_[1]);
    return readAll(fds_[0]);
  }
  int fds_[2] = {-1, -1};
};

TEST_F(LineLogToPipe, WritesTaggedLineWithRelativeSource) {
  // The number of the ZLOG_ERROR line below, which the tag must carry.
  const int line = __LINE__ + 1;
  ZLOG_ERROR("value %d of %s", 7, "x");
  const std::string got = collect();
  EXPECT_EQ(got, "[ERROR|TestBody@tests/lib/log/line_log_test.cpp," + std::to_string(line) +
                     "] value 7 of x\n");
}

TEST_F(LineLogToPipe, LevelTagsAreFiveLetters) {
  ZLOG_TRACE("a");
  ZLOG_DEBUG("b");
  ZLOG_WARN("c");
  ZLOG_ERROR("d");
  ZLOG_CRTCL("e");
  const std::string got = collect();
  std::vector<std::string> tags;
  std::regex tag(R"(\[([A-Z]{5})\|)");
  for (auto it = std::sregex_iterator(got.begin(), got.end(), tag); it != std::sregex_iterator(); ++it)
    tags.push_back((*it)[1]);
  // Warnings are tagged "WARNI", so every tag has exactly five letters.
  EXPECT_EQ(tags, (std::vector<std::string>{"TRACE", "DEBUG", "WARNI", "ERROR", "CRTCL"}));
}

TEST_F(LineLogToPipe, LongLineIsCutAtBufferSize) {
  const std::string big(2000, 'z');
  ZLOG_TRACE("%s", big.c_str());
  const std::string got = collect();
  // A 2000-character message is cut so that the whole output is kLineLogBufferSize - 1 bytes. Its
  // last byte is still 'z', so a cut line gets no newline.
  EXPECT_EQ(got.size(), static_cast<size_t>(zelor::log::kLineLogBufferSize - 1));
  EXPECT_EQ(got.back(), 'z');
}

TEST_F(LineLogToPipe, ConcurrentLinesStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::string payload(300, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) ZLOG_TRACE("%d:%03d:%s", t, i, payload.c_str());
    });
  }
  for (auto& th : threads) th.join();
  const std::string got = collect();
  // A line matches only if it is whole: its 300 payload letters are all the same, and the function
  // shows as operator() because it was logged from inside the lambda.
  std::regex whole(R"(\[TRACE\|operator\(\)@[^,]+,\d+\] (\d):\d{3}:([a-d])\2{299})");
  size_t lines = 0, pos = 0;
  for (size_t nl; (nl = got.find('\n', pos)) != std::string::npos; pos = nl + 1, ++lines) {
    const std::string line = got.substr(pos, nl - pos);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    // The thread number must match the payload letter (0 to a, 1 to b, and so on), so a line
    // spliced from two threads fails.
    EXPECT_EQ(m[1].str()[0] - '0', m[2].str()[0] - 'a');
  }
  // 4 threads × 200 lines each.
  EXPECT_EQ(lines, 800u);
}

TEST(LineLogToStdout, PrintsWhenNotInDescriptorMode) {
  zelor::log::setLineLogTarget(-1, 0);
  testing::internal::CaptureStdout();
  ZLOG_WARN("plain %s", "out");
  const std::string got = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(got, std::regex(R"(\[WARNI\|TestBody@[^,]+,\d+\] plain out\n)"))) << got;
}

TEST_F(LineLogToPipe, IdenticalConsecutiveLinesAreAllWritten) {
  // The line log shares its stream with other writers (printf, the script's
  // own output): it cannot tell what lies between two of its lines, so it
  // writes every copy and leaves collapsing to the sinks that see the stream.
  for (int i = 0; i < 3; ++i) ZLOG_DEBUG("PreDealDataRunning  runQueuedCmd==false, return");
  const std::string got = collect();
  EXPECT_TRUE(std::regex_match(got, std::regex(R"((\[DEBUG\|TestBody@[^,]+,\d+\] PreDealDataRunning  runQueuedCmd==false, return\n){3})")))
      << got;
}

}  // namespace ZELOR_TEST_UNIT
