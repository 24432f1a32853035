// Collapsing repeats that come between other lines: what a sink writes for
// a sequence of lines from pollers that log in turn.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/log/interleaved_repeats.h"
#include "tests/harness/repeat_count.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

// Small on purpose: four remembered lines of at most 39 characters.
using Repeats = zelor::log::InterleavedRepeats<4, 40>;

// Flush and drain markers are told apart from real lines by address in run, not by text, so only
// these two pointers select flush or drain.
const char* const kFlush = "\x01flush";
const char* const kDrain = "\x01drain";

// One step of a sequence: a line to accept (or a marker) and its offset from the run's origin.
struct Arrival {
  const char* line;  // or kFlush / kDrain
  std::chrono::milliseconds at;
};

// The name becomes the test's suffix; written is the exact, ordered list of lines the sink emits.
struct InterleaveCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::vector<std::string> written;
};

// Feeds every arrival, in order, to one fresh Repeats and collects what it emits across all calls.
// Offsets are added to a point 100 s past the clock's epoch, so an arrival at 5ms happens at epoch
// + 100.005 s.
std::vector<std::string> run(const std::vector<Arrival>& arrivals) {
  Repeats repeats;
  const auto origin = Repeats::Clock::time_point{} + 100s;
  std::vector<std::string> written;
  // Each emitted view is copied into written, so a view only has to stay valid for the length of
  // the emit call.
  const auto emit = [&](std::string_view line) { written.emplace_back(line); };
  for (const Arrival& a : arrivals) {
    const auto at = origin + a.at;
    // A pointer comparison: a line with the same text held elsewhere is still accepted as a line.
    if (a.line == kFlush) {
      repeats.flush(at, emit);
    } else if (a.line == kDrain) {
      repeats.drain(at, emit);
    } else {
      repeats.accept(a.line, at, emit);
    }
  }
  return written;
}

class Interleave : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(Interleave, WritesTheExpectedLines) { EXPECT_EQ(run(GetParam().arrivals), GetParam().written); }

const char* const kA = "Command OnGetAllcmdDone 0";
const char* const kB = "IsRobotMoving : 1";
const char* const kC = "Command OnGetAllcmdDone 1";
const char* const kD = "JointMovJ queued";
const char* const kE = "alarm EMERGENCY_STOP";
// Longer than the 39 characters a remembered line can hold, so the case below expects every copy
// of it written.
const char* const kLong = "a line of forty characters or more, never counted";

// Worked example, IrregularlyInterleavedPollersCollapse: kA repeats at 2, 3 and 5 ms and kB at 4,
// 6 and 7 ms, three copies each. kB was the last line before kD, so its count comes as "last
// message repeated 3 times" just ahead of kD; kA's three copies are only written at the drain,
// named as "message repeated 3 times: " followed by kA.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Interleave,
    ::testing::Values(
        InterleaveCase{"ConsecutiveCopiesCountedBeforeTheNextLine",
                       {{kA, 0ms}, {kA, 10ms}, {kA, 20ms}, {kC, 30ms}},
                       {kA, "last message repeated 2 times", kC}},
        // Two pollers in no fixed order: each line once, its copies counted;
        // the last line's count next to it, the other's named.
        InterleaveCase{"IrregularlyInterleavedPollersCollapse",
                       {{kA, 0ms}, {kB, 1ms}, {kA, 2ms}, {kA, 3ms}, {kB, 4ms}, {kA, 5ms}, {kB, 6ms}, {kB, 7ms},
                        {kD, 8ms}, {kDrain, 9ms}},
                       {kA, kB, "last message repeated 3 times", kD, "message repeated 3 times: " + std::string(kA)}},
        InterleaveCase{"ACopySeenOnceIsWrittenAgainAtTheReport",
                       {{kA, 0ms}, {kB, 1ms}, {kC, 2ms}, {kB, 3ms}, {kA, 4ms}, {kE, 5ms}, {kDrain, 6ms}},
                       {kA, kB, kC, kE, kB, kA}},
        InterleaveCase{"TheLastLinesCountAtMostOnceASecond",
                       {{kA, 0ms}, {kA, 1ms}, {kA, 500ms}, {kA, 999ms}, {kA, 1000ms}, {kA, 1001ms}, {kA, 1500ms}},
                       {kA, "last message repeated 4 times"}},
        InterleaveCase{"NamedCountsAtMostOncePerPeriod",
                       {{kA, 0ms},
                        {kB, 1ms},
                        {kA, 2ms},
                        {kA, 3ms},
                        {kA, 5000ms},
                        {kA, 10001ms},
                        {kA, 12000ms},
                        {kFlush, 15000ms},
                        {kFlush, 20001ms}},
                       {kA, kB, "message repeated 4 times: " + std::string(kA), kA}},
        InterleaveCase{"TimerReportsCopiesThatStopped",
                       {{kA, 0ms}, {kA, 10ms}, {kA, 20ms}, {kFlush, 500ms}, {kFlush, 1000ms}, {kFlush, 3000ms}},
                       {kA, "last message repeated 2 times"}},
        InterleaveCase{"DrainWritesEveryCountAtOnce",
                       {{kA, 0ms}, {kA, 1ms}, {kB, 2ms}, {kB, 3ms}, {kA, 4ms}, {kDrain, 5ms}, {kDrain, 6ms}},
                       {kA, "last message repeated 1 times", kB, "last message repeated 1 times", kA}},
        // Four remembered lines: a fifth distinct one takes the place of the
        // one that came least recently, which is then written again.
        InterleaveCase{"TheLeastRecentLineIsForgottenFirst",
                       {{kA, 0ms}, {kB, 1ms}, {kC, 2ms}, {kD, 3ms}, {kA, 4ms}, {kE, 5ms}, {kB, 6ms}, {kA, 7ms},
                        {kA, 8ms}, {kDrain, 9ms}},
                       {kA, kB, kC, kD, kE, kB, "message repeated 3 times: " + std::string(kA)}},
        InterleaveCase{"ACountIsWrittenBeforeItsLineIsForgotten",
                       {{kA, 0ms}, {kB, 1ms}, {kC, 2ms}, {kD, 3ms}, {kA, 4ms}, {kA, 5ms}, {kB, 6ms}, {kC, 7ms},
                        {kD, 8ms}, {kE, 9ms}, {kDrain, 10ms}},
                       {kA, kB, kC, kD, "last message repeated 1 times", "message repeated 2 times: " + std::string(kA),
                        kE, kB, kC}},
        InterleaveCase{"ALineTooLongToRememberIsAlwaysWritten",
                       {{kLong, 0ms}, {kLong, 1ms}, {kA, 2ms}},
                       {kLong, kLong, kA}},
        InterleaveCase{"TheLinesOwnEndIsNotRepeatedInItsCount",
                       {{"x\r\n", 0ms}, {kA, 1ms}, {"x\r\n", 2ms}, {"x\r\n", 3ms}, {kB, 4ms}, {kDrain, 5ms}},
                       {"x\r\n", kA, kB, "message repeated 2 times: x"}}),
    [](const ::testing::TestParamInfo<InterleaveCase>& info) { return std::string(info.param.name); });

// Nothing lost: what was written, its counts added back, is every line given.
TEST(InterleavedRepeats, CountsAddBackToEveryLineGiven) {
  Repeats repeats;
  std::vector<std::string> written;
  const auto emit = [&](std::string_view line) { written.emplace_back(line); };
  // Twelve lines per round: kA appears 5 times, kB 4 times, and kC, kD and kE once each.
  const std::vector<std::string> cycle{kA, kB, kA, kA, kC, kA, kB, kD, kA, kE, kB, kB};
  constexpr int kRounds = 200;
  // Each line comes 7 ms after the one before, so a round spans 84 ms and 200 rounds about 16.8 s,
  // long enough for time-driven counts to be written in between.
  auto at = Repeats::Clock::time_point{} + 100s;
  for (int round = 0; round < kRounds; ++round) {
    for (const std::string& line : cycle) {
      repeats.accept(line, at, emit);
      at += 7ms;
    }
  }
  // The drain writes the counts still pending, so none is left out of the comparison.
  repeats.drain(at, emit);
  for (const char* line : {kA, kB, kC, kD, kE}) {
    // For example, kA is given 5 × 200 = 1000 times and kC 1 × 200 = 200 times.
    const auto given = std::count(cycle.begin(), cycle.end(), line) * kRounds;
    EXPECT_EQ(zelor::test::countWithRepeats(written, line), given) << line;
  }
}

}  // namespace ZELOR_TEST_UNIT
