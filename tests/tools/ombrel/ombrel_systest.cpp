// The log terminal program, driven as the system drives it: a producer's
// output on its standard input, the lines read back from the channel queue.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "install_paths.h"
#include "sim/log_reader/log_queue_reader.h"
#include "tests/harness/process.h"

using zelor::sim::drainLogChannel;
using zelor::test::runProcess;

namespace ZELOR_TEST_UNIT {

// Compared in full, including the blank before the final line breaks; the path inside it is the
// first argument the tests run the program with.
const std::string kUsage =
    std::string("Usage: STDOUT_SOURCE | ") + zelor::test::built::kOmbrel +
    " [0 ~ 15] [name] \n    channel must exist.\n";

// Matches a forwarded line's prefix: the bracketed date and time to the millisecond, then one
// blank. That is 26 characters, so index 25 is the blank after the bracket.
const std::string kStamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";

// msgget with no flags only looks a queue up and fails where none exists, so this checks all 16
// channel keys without creating a queue.
bool anyLogQueueExists() {
  for (int ch = 0; ch < 16; ++ch) {
    if (msgget(ftok(zelor::paths::kLogKeyPath, ch), 0) >= 0) return true;
  }
  return false;
}

// Each case lacks a valid channel: none given, one past 15, one below 0. The argument count in the
// failure message tells which case failed.
TEST(Ombrel, BadChannelPrintsUsageAndCreatesNoQueue) {
  const std::vector<std::vector<std::string>> cases = {
      {zelor::test::built::kOmbrel},
      {zelor::test::built::kOmbrel, "16"},
      {zelor::test::built::kOmbrel, "-1"},
  };
  for (const auto& argv : cases) {
    const auto r = runProcess(argv, "line\n");
    EXPECT_EQ(r.exitCode, 255) << argv.size();
    EXPECT_EQ(r.out, kUsage);
  }
  // Checked once after all cases: none of the refused runs may have left a queue behind.
  EXPECT_FALSE(anyLogQueueExists());
}

TEST(Ombrel, ForwardsLinesStampedWithName) {
  const auto r = runProcess({zelor::test::built::kOmbrel, "0", "lua"}, "first\n\nlast line\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Channel 0 is announced under the name channel1, so names count from 1.
  EXPECT_NE(r.out.find("this stream will redirect to channel1 \n"), std::string::npos) << r.out;
  const auto got = drainLogChannel(0);
  // The announcement plus the three input lines; the empty line is still forwarded, as the name
  // and a blank.
  ASSERT_EQ(got.size(), 4u);
  // The announcement goes through the channel's own (default) pattern.
  EXPECT_NE(got[0].find("] [0] [info] [main#21] this stream is redirect from ombrel  --- " +
                        std::string(zelor::test::built::kOmbrel) + " ;channel id:0;\n\n"),
            std::string::npos)
      << got[0];
  EXPECT_TRUE(std::regex_match(got[1], std::regex(kStamp + "lua first\n"))) << got[1];
  EXPECT_TRUE(std::regex_match(got[2], std::regex(kStamp + "lua \n"))) << got[2];
  EXPECT_TRUE(std::regex_match(got[3], std::regex(kStamp + "lua last line\n"))) << got[3];
}

TEST(Ombrel, ChannelArgumentAndNameRules) {
  struct Case {
    std::vector<std::string> args;
    int channel;
    std::string channelName;
    std::string stampedName;  // what follows the date in a forwarded line
  };
  const std::vector<Case> cases = {
      {{"abc"}, 0, "channel1", "  "},       // not a number reads as 0; no name
      {{"3", "a", "b"}, 3, "channel4", "  "},  // extra words: empty name
      {{"15", "50%d"}, 15, "channel16", " 50%d "},  // "%" stays literal
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{zelor::test::built::kOmbrel};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = runProcess(argv, "x");  // last line without newline is still sent
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("this stream will redirect to " + c.channelName + " \n"), std::string::npos);
    const auto got = drainLogChannel(c.channel);
    ASSERT_EQ(got.size(), 2u) << c.channelName;
    // From index 25, the line reads blank, name, blank, then the input line, so no name leaves two
    // blanks.
    EXPECT_EQ(got[1].substr(25), c.stampedName + "x\n") << got[1];
  }
}

TEST(Ombrel, OverlongLineBecomesOneMessage) {
  const std::string big(100000, 'q');
  const auto r = runProcess({zelor::test::built::kOmbrel, "5", "n"}, big + "\nnext\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto got = drainLogChannel(5);
  // The 100000-byte line yields a single message cut to 2048 bytes. The rest of it is dropped
  // rather than sent as further messages, so "next" is the third message.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].size(), 2048u);
  // Index 28 comes after the stamp, the blank, "n" and a blank, where the q's begin.
  EXPECT_EQ(got[1].substr(28, 3), "qqq");
  EXPECT_TRUE(std::regex_match(got[2], std::regex(kStamp + "n next\n"))) << got[2];
}

// With nothing on standard input, the program must end with status 0 before runProcess gives up
// waiting.
TEST(Ombrel, EndOfInputExitsAtOnce) {
  const auto r = runProcess({zelor::test::built::kOmbrel, "2"}, "");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace ZELOR_TEST_UNIT
