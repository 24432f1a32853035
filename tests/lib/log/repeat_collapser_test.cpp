// Collapsing identical consecutive lines: what a sink writes for a sequence
// of lines arriving at given times.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/log/repeat_collapser.h"

namespace ZELOR_TEST_UNIT {

using zelor::log::RepeatCollapser;
using namespace std::chrono_literals;

// A drain by a sink that ends or changes its target.
const char* const kDrain = "\x01drain";

// One step of a sequence, as an offset from the run's origin.
struct Arrival {
  const char* line;  // nullptr: a flush by the sink's timer; kDrain: a drain
  std::chrono::milliseconds at;
};

struct CollapseCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::vector<std::string> written;
};

// Each call returns the lines it releases, and they are appended in call order. Times are offsets
// from 100 s past the clock's epoch.
std::vector<std::string> run(const std::vector<Arrival>& arrivals) {
  RepeatCollapser collapser;
  const auto origin = RepeatCollapser::Clock::time_point{} + 100s;
  std::vector<std::string> written;
  for (const Arrival& a : arrivals) {
    const auto at = origin + a.at;
    // The pointer is checked against null and kDrain by address, so only these exact pointers
    // select a flush or a drain.
    RepeatCollapser::Lines out = a.line == nullptr ? collapser.flush(at)
                                 : a.line == kDrain ? collapser.drain(at)
                                                    : collapser.accept(a.line, at);
    for (std::string& line : out) {
      written.push_back(line);
    }
  }
  return written;
}

class Collapse : public ::testing::TestWithParam<CollapseCase> {};

TEST_P(Collapse, WritesTheExpectedLines) { EXPECT_EQ(run(GetParam().arrivals), GetParam().written); }

const char* const kA = "PreDealDataRunning  runQueuedCmd==false, return";
const char* const kB = "Command OnGetAllcmdDone 0";
const char* const kC = "S3:225.000,-175.000,-50.000";
const char* const kD = "isRunQueuedCmd:0, isPauseCmdFlag:0, isJog:0, gRobotPrfMode:0";

// Worked examples. In AlternatingLinesWrittenTwiceThenCounted, kA kB is written twice, then the
// same pair at 4–7 ms is counted as a two-line group and reported before kC. In
// RepeatAcrossTheOneSecondMark, the copies at 500, 999 and 1000 ms give one count of 3, and those
// at 1500 and 2000 ms a second count of 2 before kB. In TimerWithNothingPendingWritesNothing, the
// flush at 5000 ms has no copies to report, and the accept at 6000 ms writes the count of one copy
// itself.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Collapse,
    ::testing::Values(
        CollapseCase{"SingleLine", {{kA, 0ms}}, {kA}},
        CollapseCase{"IdenticalLinesWithinASecondThenAnother",
                     {{kA, 0ms}, {kA, 4ms}, {kA, 8ms}, {kA, 12ms}, {kB, 16ms}},
                     {kA, "last message repeated 3 times", kB}},
        CollapseCase{"AlternatingLinesWrittenTwiceThenCounted",
                     {{kA, 0ms}, {kB, 1ms}, {kA, 2ms}, {kB, 3ms}, {kA, 4ms}, {kB, 5ms}, {kA, 6ms}, {kB, 7ms}, {kC, 8ms}},
                     {kA, kB, kA, kB, "last 2 messages repeated 2 times", kC}},
        CollapseCase{"AGroupBrokenOffMidwayLosesNoLine",
                     {{kA, 0ms}, {kB, 1ms}, {kC, 2ms}, {kA, 3ms}, {kB, 4ms}, {kC, 5ms}, {kA, 6ms}, {kB, 7ms}, {kD, 8ms}},
                     {kA, kB, kC, kA, kB, kC, kA, kB, kD}},
        CollapseCase{"ACycleOfFourLinesCountedOnceASecond",
                     {{kA, 0ms},    {kB, 1ms},    {kC, 2ms},    {kD, 3ms},    {kA, 4ms},    {kB, 5ms},
                      {kC, 6ms},    {kD, 7ms},    {kA, 500ms},  {kB, 501ms},  {kC, 502ms},  {kD, 503ms},
                      {kA, 1007ms}, {kB, 1008ms}, {kC, 1009ms}, {kD, 1010ms}, {kA, 1011ms}, {nullptr, 2100ms},
                      {kC, 2200ms}},
                     {kA, kB, kC, kD, kA, kB, kC, kD, "last 4 messages repeated 1 times",
                      "last 4 messages repeated 1 times", kA, kC}},
        CollapseCase{"ALineSeenOnceBeforeIsNoGroup",
                     {{kA, 0ms}, {kB, 1ms}, {kA, 2ms}, {kC, 3ms}},
                     {kA, kB, kA, kC}},
        CollapseCase{"OneRepeatThenChange", {{kA, 0ms}, {kA, 1ms}, {kB, 2ms}}, {kA, "last message repeated 1 times", kB}},
        CollapseCase{"RepeatAcrossTheOneSecondMark",
                     {{kA, 0ms}, {kA, 500ms}, {kA, 999ms}, {kA, 1000ms}, {kA, 1500ms}, {kA, 2000ms}, {kB, 2100ms}},
                     {kA, "last message repeated 3 times", "last message repeated 2 times", kB}},
        CollapseCase{"AtMostOneSummaryASecondUnderAFlood",
                     {{kA, 0ms}, {kA, 1ms}, {kA, 2ms}, {kA, 3ms}, {kA, 998ms}, {kA, 1001ms}, {kA, 1002ms}},
                     {kA, "last message repeated 5 times"}},
        CollapseCase{"TimerReportsCopiesThatStopped",
                     {{kA, 0ms}, {kA, 10ms}, {kA, 20ms}, {nullptr, 500ms}, {nullptr, 1000ms}, {nullptr, 3000ms}},
                     {kA, "last message repeated 2 times"}},
        CollapseCase{"TimerWithNothingPendingWritesNothing", {{kA, 0ms}, {nullptr, 5000ms}, {kA, 6000ms}},
                     {kA, "last message repeated 1 times"}},
        CollapseCase{"SameTextAfterAnotherLineIsWrittenAgain",
                     {{kA, 0ms}, {kB, 1ms}, {kB, 2ms}, {kA, 3ms}},
                     {kA, kB, "last message repeated 1 times", kA}},
        CollapseCase{"ADrainWritesTheCountAtOnce",
                     {{kA, 0ms}, {kA, 1ms}, {kDrain, 2ms}, {kDrain, 3ms}, {kA, 4ms}, {kB, 5ms}},
                     {kA, "last message repeated 1 times", "last message repeated 1 times", kB}},
        CollapseCase{"ADrainWritesTheLinesOfARoundBrokenOff",
                     {{kA, 0ms}, {kB, 1ms}, {kA, 2ms}, {kB, 3ms}, {kA, 4ms}, {kB, 5ms}, {kA, 6ms}, {kDrain, 7ms}},
                     {kA, kB, kA, kB, "last 2 messages repeated 1 times", kA}},
        CollapseCase{"EmptyLinesCollapseToo", {{"", 0ms}, {"", 1ms}, {kA, 2ms}}, {"", "last message repeated 1 times", kA}}),
    [](const ::testing::TestParamInfo<CollapseCase>& info) { return std::string(info.param.name); });

}  // namespace ZELOR_TEST_UNIT
