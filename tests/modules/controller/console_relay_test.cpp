// brevan's console relay: what the program writes to its console reaches the
// target line by line, identical consecutive lines once and then counted, and
// a target that takes nothing never makes the console wait.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "modules/controller/console_relay.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the target holds now.
std::string readAll(int fd) {
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return got;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

void writeText(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string repeated(const std::string& line, int copies) {
  std::string out;
  for (int i = 0; i < copies; ++i) out += line;
  return out;
}

// A relay from a console descriptor into a pipe the test reads.
class ConsoleRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int target[2];
    ASSERT_EQ(pipe2(target, O_CLOEXEC | O_NONBLOCK), 0);
    targetRead_ = target[0];
    console_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(console_, 0);
    std::string error;
    ASSERT_TRUE(relay_.Start(console_, target[1], error)) << error;
  }
  void TearDown() override {
    relay_.Stop();
    close(console_);
    close(targetRead_);
  }

  int console_ = -1;
  int targetRead_ = -1;
  zelor::brevan::ConsoleRelay relay_;
};

struct Case {
  const char* name;
  std::string written;
  std::string expected;  // in the target once the relay has stopped
};

TEST_F(ConsoleRelayTest, LinesArriveWithRepeatsCounted) {
  const Case cases[] = {
      {"copies ended by another line", repeated("same\n", 500) + "other\n",
       "same\nlast message repeated 499 times\nother\n"},
      {"distinct lines untouched", "a\nb\na\nc\n", "a\nb\na\nc\n"},
      {"a group of lines again and again", repeated("one\ntwo\n", 40) + "end\n",
       "one\ntwo\none\ntwo\nlast 2 messages repeated 38 times\nend\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    writeText(console_, c.written);
    expected += c.expected;
    // Each case ends on a line of its own, so the next starts afresh.
    writeText(console_, "--\n");
    expected += "--\n";
  }
  std::string got;
  const auto until = Clock::now() + 5s;
  while (got.size() < expected.size() && Clock::now() < until) {
    got += readAll(targetRead_);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(got, expected);
}

TEST_F(ConsoleRelayTest, TheCountOfCopiesThatStoppedComesWithoutAnotherLine) {
  writeText(console_, repeated("idle line\n", 20));
  std::string got;
  const std::string expected = "idle line\nlast message repeated 19 times\n";
  const auto until = Clock::now() + 3s;
  while (got != expected && Clock::now() < until) {
    got += readAll(targetRead_);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(got, expected);
}

TEST_F(ConsoleRelayTest, StopWritesWhatIsHeldAndAPartialLine) {
  writeText(console_, repeated("held\n", 5) + "no end");
  relay_.Stop();
  EXPECT_EQ(readAll(targetRead_), "held\nlast message repeated 4 times\nno end\n");
}

// The console's one-byte buffer holds back a line's last byte until the next
// output: the line goes out after a pause, and its late end makes no blank line.
TEST_F(ConsoleRelayTest, ALineWhoseEndComesLateIsWrittenOnce) {
  writeText(console_, "accepted a client");
  std::string got;
  const auto until = Clock::now() + 3s;
  while (got.find("accepted a client\n") == std::string::npos && Clock::now() < until) {
    got += readAll(targetRead_);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(got, "accepted a client\n");
  writeText(console_, "\nthe next line\n");
  relay_.Stop();
  EXPECT_EQ(got + readAll(targetRead_), "accepted a client\nthe next line\n");
}

TEST_F(ConsoleRelayTest, AFullTargetLosesLinesAndNeverMakesTheConsoleWait) {
  // Nobody reads the target: it fills, and later lines are lost.
  const auto begin = Clock::now();
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "line " + std::to_string(i) + " of a console nobody reads\n";
    // The console takes what fits and refuses the rest at once.
    (void)!write(console_, line.data(), line.size());
  }
  EXPECT_LT(Clock::now() - begin, 2s);
  std::this_thread::sleep_for(300ms);
  readAll(targetRead_);
  // A reader that comes later sees later lines.
  writeText(console_, "after the drain\n");
  std::string got;
  const auto until = Clock::now() + 3s;
  while (got.find("after the drain\n") == std::string::npos && Clock::now() < until) {
    got += readAll(targetRead_);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_NE(got.find("after the drain\n"), std::string::npos) << got;
}

}  // namespace ZELOR_TEST_UNIT
