// Outputs switched along a move, from packets of ids 88 and 84: the cycle each
// output is planned to, switching once and never while paused, and output
// numbers that do not fit the image.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/PTP/planners/shared/parallel_outputs.h"
#include "tests/algs/PTP/planners/shared/planned_entries.h"
#include "tests/algs/support/kernel_commands.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::KernelCommands;

// Tests how ParallelIOPredeal plans the cycle in which each output of a move's parallel-output
// block switches, and how ParallelIOControl then sets gPhyDOs as gPeriodCount advances. A command
// is queued through the KernelCommands exchange, and its packed parallel block is copied into a
// hand-planned 100 mm line. ParallelIOPredeal fills poTriggerCycles, and runCycles steps the cycle
// counter, calling ParallelIOControl each time. The fixture forces the seven-segment profile and
// the 4 ms period, and clears the cycle counter, the pause flag and the output image before and
// after every test.
constexpr double kT = 0.004;

// Type 0 places an output by ratio, a percentage of the move: 0 is the start, 50 the middle and
// 100 the end.
tagParallelOutputCmd byRatio(std::uint8_t ratio, std::uint16_t address) {
  tagParallelOutputCmd o{};
  o.type = 0;
  o.ratio = ratio;
  o.address = address;
  o.level = 1;
  return o;
}

// A distance places the output along the move, and a negative one counts back from the end, so -10
// on the 100 mm line means 90 mm. The tests expect type 7 to switch at the start.
tagParallelOutputCmd byDistance(double d, std::uint16_t address, std::uint8_t type = 1) {
  tagParallelOutputCmd o{};
  o.type = type;
  o.ratio = 77;  // not read for these types
  o.distance = d;
  o.address = address;
  o.level = 1;
  return o;
}

class ParallelOutputs : public KernelCommands {
 protected:
  void SetUp() override {
    KernelCommands::SetUp();
    savedAccType_ = gAccType;
    gAccType = 1;
    gPeriodTime = kT;
    gPeriodCount = 0;
    gPauseCmdFlag = 0;
    std::memset(gPhyDOs, 0, sizeof gPhyDOs);
  }
  void TearDown() override {
    gPeriodCount = 0;
    gPauseCmdFlag = 0;
    std::memset(gPhyDOs, 0, sizeof gPhyDOs);
    gAccType = savedAccType_;
    KernelCommands::TearDown();
  }

  // A 100 mm line planned from the packed command queued by `packet`, with
  // its parallel-output block copied in as the pre-processing does.
  PreDealData plannedLine() {
    // Exactly one command must be queued, since only entry 0 is read.
    EXPECT_EQ(queuedCount(), 1u);
    const PackedBaseCmd packed = entry(0);
    // The line runs 100 mm along x, from 250 to 350, as motion type 2.
    PreDealData e = planned::line({250, 0, 0, 0}, {350, 0, 0, 0}, 2);
    std::memcpy(&e.parallel, &packed.body.ptp.parallel, sizeof e.parallel);
    return e;
  }

  // Runs the move's cycles; the cycle in which each address first went to 1.
  std::vector<int> runCycles(PreDealData& e, const std::vector<std::uint16_t>& addresses, int cycles) {
    // A 0 left in the result means that address never switched within the cycles run.
    std::vector<int> switched(addresses.size(), 0);
    for (int n = 1; n <= cycles; ++n) {
      gPeriodCount = static_cast<std::uint32_t>(n);
      ParallelIOControl(&e);
      for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Addresses are 1-based: address a is gPhyDOs[a - 1].
        if (switched[i] == 0 && gPhyDOs[addresses[i] - 1] != 0) switched[i] = n;
      }
    }
    return switched;
  }

  std::size_t linesStartingWith(const std::string& prefix) const {
    std::size_t n = 0;
    // rfind at position 0 succeeds only when the line starts with prefix.
    for (const std::string& l : core.logs) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  std::int32_t savedAccType_ = 0;
};

TEST_F(ParallelOutputs, EachOutputSwitchesInTheCycleOfItsPlaceAlongTheMove) {
  struct Row {
    const char* name;
    tagParallelOutputCmd output;
    double fraction;  // of the 100 mm line
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {"ratio 0", byRatio(0, 1), 0.0},
      {"ratio 100", byRatio(100, 2), 1.0},
      {"distance -10", byDistance(-10.0, 3), 0.9},
      {"distance 30", byDistance(30.0, 64), 0.3},
      {"distance past the end", byDistance(150.0, 101), 1.0},
      {"distance before the start", byDistance(-150.0, 500), 0.0},
      {"other type", byDistance(60.0, 999, 7), 0.0},
      {"distance not a number", byDistance(nan, 1000), 0.0},
  };
  std::vector<tagParallelOutputCmd> outputs;
  std::vector<std::uint16_t> addresses;
  for (const Row& r : rows) {
    outputs.push_back(r.output);
    addresses.push_back(r.output.address);
  }
  const tagPTPCmd move{2, 350.0f, 0.0f, 0.0f, 0.0f};
  exchange([&](PluginBase& c) { return c.alloc_SetPTPPOCmd(&move, outputs.data(), 8, true); });
  PreDealData e = plannedLine();
  core.logs.clear();
  ParallelIOPredeal(&e.trajPlan, &e, 100.0);

  TrajPlanData ref = e.trajPlan;
  // Five spare cycles past tTotal leave room for outputs placed at the end of the move.
  const int cycles = static_cast<int>(ref.tTotal / kT) + 5;
  const std::vector<int> switched = runCycles(e, addresses, cycles);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // The expected cycle is the profile time at that share of the distance, truncated to whole
    // periods and raised to at least 1. Ratio 0 gives t = 0 and so cycle 1.
    const double t = TimeCalc(&ref, rows[i].fraction * ref.dist);
    const int want = std::max(1, static_cast<int>(std::trunc(t / kT)));
    EXPECT_EQ(switched[i], want) << rows[i].name;
    // Every output is marked done, including those clamped to either end and the one with a NaN
    // distance.
    EXPECT_EQ(e.parallel.done[i], 1) << rows[i].name;
  }
  EXPECT_EQ(switched[0], 1) << "ratio 0 switches in the move's first cycle";
  EXPECT_NEAR(switched[1] * kT, ref.tTotal, 1.001 * kT) << "ratio 100: in the move's last cycle";
  EXPECT_NEAR(JointCalc(&ref, switched[1] * kT), ref.dist, 1e-3) << "ratio 100: at the whole distance";
  EXPECT_NEAR(JointCalc(&ref, switched[2] * kT), 90.0, 0.5) << "distance -10: 90 % of the way";
  // 25 lines are one count line plus three for each of the eight outputs.
  EXPECT_EQ(linesStartingWith("poCmdW"), 25u) << "the count line and three per output";
}

TEST_F(ParallelOutputs, WithoutTheFlagNothingIsPlannedOrSwitchedButTheCountIsLogged) {
  const tagPTPCmd move{2, 350.0f, 0.0f, 0.0f, 0.0f};
  exchange([&](PluginBase& c) { return c.alloc_SetPTPCmd(&move, 1); });
  PreDealData e = plannedLine();
  // A sentinel that any write to the trigger cycles would change.
  for (std::uint32_t& c : e.poTriggerCycles) c = 12345;
  // Even a block that says it holds outputs is left alone without the flag.
  e.parallel.count = 2;
  e.parallel.outputs[0] = byRatio(0, 5);
  core.logs.clear();
  ParallelIOPredeal(&e.trajPlan, &e, 100.0);
  ASSERT_EQ(core.logs.size(), 1u);
  // With no flag, the count line is the only log, and it reports the block's count of 2 with
  // poFlag 0.
  EXPECT_EQ(core.logs[0], "poCmdW parallelCmdCount:2 poFlag:0\r\n");
  for (std::uint32_t c : e.poTriggerCycles) EXPECT_EQ(c, 12345u);
  runCycles(e, {5}, 50);
  // No output was written, including address 5 from the hand-filled block.
  for (std::uint8_t b : gPhyDOs) ASSERT_EQ(b, 0);
}

TEST_F(ParallelOutputs, NothingSwitchesWhilePausedAndEachOutputOnlyOnce) {
  const tagParallelOutputCmd outputs[2] = {byRatio(0, 7), byRatio(50, 8)};
  const tagPTPCmd move{2, 350.0f, 0.0f, 0.0f, 0.0f};
  exchange([&](PluginBase& c) { return c.alloc_SetPTPPOCmd(&move, outputs, 2, true); });
  PreDealData e = plannedLine();
  ParallelIOPredeal(&e.trajPlan, &e, 100.0);
  // Index 1 is the ratio 50 output, due in the middle of the move.
  const std::uint32_t half = e.poTriggerCycles[1];
  // The pause run covers more than ten cycles, past both due cycles, before any switching is
  // allowed.
  ASSERT_GT(half, 10u);

  gPauseCmdFlag = 1;
  for (std::uint32_t n = 1; n <= half + 20; ++n) {
    gPeriodCount = n;
    ParallelIOControl(&e);
  }
  EXPECT_EQ(gPhyDOs[6], 0) << "paused";
  EXPECT_EQ(gPhyDOs[7], 0) << "paused";
  EXPECT_EQ(e.parallel.done[0], 0);

  gPauseCmdFlag = 0;
  // Cycle half - 1 is past the ratio 0 output's due cycle but before the ratio 50 output's.
  gPeriodCount = half - 1;
  ParallelIOControl(&e);
  EXPECT_EQ(gPhyDOs[6], 1) << "due since the first cycle";
  EXPECT_EQ(gPhyDOs[7], 0) << "not yet due";
  gPeriodCount = half;
  ParallelIOControl(&e);
  EXPECT_EQ(gPhyDOs[7], 1);

  // Outputs changed since (by another command) are not switched again.
  gPhyDOs[6] = 0;
  gPhyDOs[7] = 0;
  for (std::uint32_t n = half; n < half + 30; ++n) {
    gPeriodCount = n;
    ParallelIOControl(&e);
  }
  EXPECT_EQ(gPhyDOs[6], 0);
  EXPECT_EQ(gPhyDOs[7], 0);
}

TEST_F(ParallelOutputs, OutputNumbersOutsideTheImageWriteNothingAndAreMarkedDone) {
  // Address 0 lies below the 1-based range, and 1001 and 65535 lie above the highest address the
  // tests switch.
  const tagParallelOutputCmd outputs[3] = {byRatio(0, 0), byRatio(0, 1001), byRatio(0, 65535)};
  const tagPTPCmd move{2, 350.0f, 0.0f, 0.0f, 0.0f};
  exchange([&](PluginBase& c) { return c.alloc_SetPTPPOCmd(&move, outputs, 3, true); });
  PreDealData e = plannedLine();
  ParallelIOPredeal(&e.trajPlan, &e, 100.0);
  core.logs.clear();
  for (std::uint32_t n = 1; n <= 5; ++n) {
    gPeriodCount = n;
    ParallelIOControl(&e);  // a write beside the image would stop the sanitized run here
  }
  for (std::uint8_t b : gPhyDOs) ASSERT_EQ(b, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e.parallel.done[i], 1) << "output " << i;
  // Each refused output logs once, on the cycle it is refused, and is not retried.
  EXPECT_EQ(core.logs.size(), 3u) << "one line per refused output, once";
}

TEST_F(ParallelOutputs, AnEntryCountAboveEightReadsEightOutputs) {
  const tagPTPCmd move{2, 350.0f, 0.0f, 0.0f, 0.0f};
  std::vector<tagParallelOutputCmd> outputs(8, byRatio(0, 9));
  exchange([&](PluginBase& c) { return c.alloc_SetPTPPOCmd(&move, outputs.data(), 8, true); });
  PreDealData e = plannedLine();
  // The count is overwritten after the copy to exceed eight. The two fields set next hold marker
  // values that must stay unchanged.
  e.parallel.count = 200;
  e.externalToolFlag = 0x5A;
  e.plannerFlags[0] = 0x5B;
  core.logs.clear();
  ParallelIOPredeal(&e.trajPlan, &e, 100.0);
  gPeriodCount = 1;
  ParallelIOControl(&e);
  // Address 9 switches, so the clamped block is still read.
  EXPECT_EQ(gPhyDOs[8], 1);
  EXPECT_EQ(e.externalToolFlag, 0x5A) << "nothing written behind the eight trigger counts";
  EXPECT_EQ(e.plannerFlags[0], 0x5B);
  // The log count matches eight outputs, so logging also stops at eight.
  EXPECT_EQ(linesStartingWith("poCmdW"), 25u);
}

}  // namespace ZELOR_TEST_UNIT
