// Frame conversions: user frame, tool, external tool point, object frame,
// homogeneous inverse, and the stage stamps of the user-frame conversions.
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/stage_report.h"
#include "algs/src/common/math/transform4.h"
#include "tests/algs/support/core_standin.h"

namespace ZELOR_TEST_UNIT {

// Compares the four pose fields to tol, labelling failures with what.
void expectPose(const WCSPosition& got, const WCSPosition& want, double tol, const char* what = "") {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
  EXPECT_NEAR(got.r, want.r, tol) << what;
}

class Frames : public ::testing::Test {
 protected:
  // Each test starts a fresh cycle, so stage stamps written by the conversions count from the
  // test's own start; core_ collects the log lines checked below.
  void SetUp() override { CycleStartNow(); }
  zelor::test::CoreStandIn core_;
};

TEST_F(Frames, UserFrameHandComputed) {
  // Rotating p by 90° turns (10, 0) into (0, 10), and adding (100, 50) gives (100, 60); z = 5 + 10
  // = 15 and r = 30 + 90 = 120.
  const tagLocalParams frame = {2, 100, 50, 10, 90};
  const WCSPosition p = {10, 0, 5, 30};
  WCSPosition base;
  CalCordToBase(&p, &base, &frame);
  expectPose(base, {100, 60, 15, 120}, 1e-5);
  WCSPosition local = base;
  // The same object is both input and output, so the conversion has to work when they alias.
  CalCordToLocal(&local, &local, &frame);  // in place
  expectPose(local, p, 1e-9);
}

TEST_F(Frames, UserFrameRoundTripsBothWays) {
  // The fixed seed makes the 500 random frames and poses the same on every run.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> v(-500, 500), a(-360, 360);
  for (int i = 0; i < 500; ++i) {
    // Frame fields are float, hence the casts; the same float frame is used both ways, so the
    // round trip must still hold to 1e-9.
    const tagLocalParams frame = {0, static_cast<float>(v(rng)), static_cast<float>(v(rng)),
                                  static_cast<float>(v(rng)), static_cast<float>(a(rng))};
    const WCSPosition p = {v(rng), v(rng), v(rng), a(rng)};
    WCSPosition q = p;
    CalCordToBase(&q, &q, &frame);
    CalCordToLocal(&q, &q, &frame);
    expectPose(q, p, 1e-9, "local -> base -> local");
    q = p;
    CalCordToLocal(&q, &q, &frame);
    CalCordToBase(&q, &q, &frame);
    expectPose(q, p, 1e-9, "base -> local -> base");
  }
}

// The tip's r is the flange's r plus the direction of the tool offset, turned with the flange. For
// example, (10, 10) on a flange at 90° becomes (-10, 10), so r = 90 + 45 = 135. An offset along -x
// adds 180.
TEST_F(Frames, ToolAngleComesFromItsOffsetDirection) {
  struct Case {
    const char* what;
    tagToolParams tool;
    WCSPosition flange;
    WCSPosition tip;
  };
  const Case table[] = {
      {"no offset adds no angle; the tool's r is ignored", {1, 0, 0, 7, 45}, {100, 20, 3, 30}, {100, 20, 10, 30}},
      {"diagonal offset", {1, 10, 10, 0, 99}, {0, 0, 0, 0}, {10, 10, 0, 45}},
      {"diagonal offset on a turned flange", {1, 10, 10, 0, 0}, {0, 0, 0, 90}, {-10, 10, 0, 135}},
      {"offset along -x", {1, -20, 0, 0, 0}, {5, 5, 0, 0}, {-15, 5, 0, 180}},
  };
  for (const Case& c : table) {
    WCSPosition p = c.flange;
    // Converts p in place from flange to tool tip.
    CalcT0toTool(c.tool, &p);
    expectPose(p, c.tip, 1e-5, c.what);
  }
}

TEST_F(Frames, ToolToFlangeIsTheExactInverse) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> v(-300, 300), a(-720, 720);
  for (int i = 0; i < 500; ++i) {
    // Offsets use a third of the range, so they stay within ±100.
    const tagToolParams tool = {0, static_cast<float>(v(rng) / 3), static_cast<float>(v(rng) / 3),
                                static_cast<float>(v(rng) / 3), static_cast<float>(a(rng))};
    const WCSPosition flange = {v(rng), v(rng), v(rng), a(rng)};
    WCSPosition tip = flange;
    CalcT0toTool(tool, &tip);
    WCSPosition back;
    CalcTooltoT0(tool, &tip, &back);
    expectPose(back, flange, 1e-9);
    // In place as well, with the output aliasing the input.
    CalcTooltoT0(tool, &tip, &tip);  // in place
    expectPose(tip, flange, 1e-9);
  }
}

// Each case converts the same pose once towards base and once towards the tool, and compares both
// results with hand-worked values.
TEST_F(Frames, ExternalToolPointHandComputed) {
  struct Case {
    const char* what;
    tagToolParams ecp;
    WCSPosition pose;
    WCSPosition toBase;
    WCSPosition toTool;
  };
  const Case table[] = {
      {"turned pose", {0, 100, 0, 30, 0}, {10, 0, 5, 90}, {100, 10, 25, -90}, {0, -90, 25, -90}},
      {"turned point", {0, 100, 50, 0, 90}, {10, 0, 0, 0}, {100, 40, 0, 90}, {90, 50, 0, 90}},
  };
  for (const Case& c : table) {
    WCSPosition p = c.pose;
    CalECPToBase(&c.ecp, &p);
    expectPose(p, c.toBase, 1e-5, c.what);
    p = c.pose;
    CalECPToTool(&c.ecp, &p);
    expectPose(p, c.toTool, 1e-5, c.what);
  }
}

// F places the frame at (100, 200) turned 90°, so (10, 0) becomes (0, 10) and p = (100, 210, 5,
// 120). The four log lines are compared exactly, down to the missing space after TTY and the
// trailing CR LF.
TEST_F(Frames, ObjectFrameMovesThePoseAndLogsIt) {
  const double framePose[6] = {100, 200, 0, 90 * kDegToRad, 0, 0};
  double F[4][4];
  // cart2T takes angles in radians, hence kDegToRad.
  cart2T(framePose, F);
  WCSPosition p = {10, 0, 5, 30};
  CalObjToBase(&p, F);
  expectPose(p, {100, 210, 5, 120}, 1e-5);
  const std::vector<std::string> want = {
      "MOVL ObjPos 10.000 0.000 5.000 30.000 \r\n",
      "MOVL TTX 100.00000\r\n",
      "MOVL TTY200.00000\r\n",
      "MOVL CalPos 100.000 210.000 5.000 120.000 \r\n",
  };
  EXPECT_EQ(core_.logs, want);
}

TEST_F(Frames, InverseTransformTimesTransformIsIdentity) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> v(-1000, 1000), a(-3.2, 3.2);
  for (int i = 0; i < 200; ++i) {
    const double pose[6] = {v(rng), v(rng), v(rng), a(rng), a(rng) / 2.2, a(rng)};
    double T[4][4], inv[4][4], I[4][4];
    cart2T(pose, T);
    CalcInvMat4D(T, inv);
    matMul4(inv, T, I);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(I[r][c], r == c ? 1.0 : 0.0, 1e-9) << r << "," << c;
    // The bottom row must be exact, not just near, so it is checked with EXPECT_EQ.
    EXPECT_EQ(inv[3][0], 0.0);
    EXPECT_EQ(inv[3][3], 1.0);
  }
}

// Checks the stamps elapsed[5] and elapsed[6] that the conversion writes. Both are preset to -1 to
// prove they get written, and the end stamp must not come before the start stamp.
TEST_F(Frames, UserFrameConversionsStampTheirStages) {
  const tagLocalParams frame = {0, 1, 2, 3, 4};
  const WCSPosition p = {1.0, 0, 0, 0};
  WCSPosition out;
  // A stage end within the budget is not reported. The budget counts from the
  // cycle start, so a run preempted past it is reported instead; such runs
  // are checked and repeated until one stays within it.
  bool withinBudget = false;
  for (int attempt = 0; attempt < 50 && !withinBudget; ++attempt) {
    core_.logs.clear();
    elapsed[5] = elapsed[6] = -1;
    CycleStartNow();
    CalCordToBase(&p, &out, &frame);
    EXPECT_GE(elapsed[5], 0);
    EXPECT_GE(elapsed[6], elapsed[5]);
    // Stamps are microseconds counted from tStart and are compared with kStageReportUs.
    withinBudget = elapsed[6] <= kStageReportUs;
    if (withinBudget) {
      EXPECT_TRUE(core_.logs.empty());
    } else {
      // A run over budget must log, and the first line must give the end stamp's value.
      ASSERT_FALSE(core_.logs.empty());
      EXPECT_EQ(core_.logs[0], "elapsed[6] timeout " + std::to_string(elapsed[6]) + "\r\n");
    }
  }
  EXPECT_TRUE(withinBudget) << "no run of the conversion stayed within the budget";
  core_.logs.clear();

  // A cycle that started two seconds ago: the end stamp is reported.
  CycleStartNow();
  // Moving the cycle start two seconds back makes the end stamp at least 2,000,000 µs, which
  // forces a report: the time-out line followed by a hex dump of the input.
  tStart.tv_sec -= 2;
  CalCordToLocal(&p, &out, &frame);
  ASSERT_EQ(core_.logs.size(), 2u);
  EXPECT_EQ(core_.logs[0], "elapsed[6] timeout " + std::to_string(elapsed[6]) + "\r\n");
  EXPECT_GE(elapsed[6], 2000000);
  // The first eight bytes of the input: x = 1.0 as a little-endian double.
  EXPECT_EQ(core_.logs[1], "input:0x00 0x00 0x00 0x00 0x00 0x00 0xF0 0x3F\r\n");
  // Zeroes the shared stamps so later tests do not see this test's values.
  for (int& e : elapsed) e = 0;
}

// How many "elapsed[6] timeout" lines the conversion logged.
std::size_t timeOutLines(const std::vector<std::string>& logs) {
  std::size_t n = 0;
  // rfind from position 0 matches only lines that start with the prefix.
  for (const std::string& line : logs) n += line.rfind("elapsed[6] timeout ", 0) == 0 ? 1 : 0;
  return n;
}

// While an OffCycleStamps object lives, a conversion is timed from the object's creation instead
// of from tStart. After it goes out of scope, tStart and all stamps are as they were before.
TEST_F(Frames, BetweenCyclesAConversionIsTimedFromItsReadsStartAndTheCyclesStampsStay) {
  const tagLocalParams frame = {0, 1, 2, 3, 4};
  const WCSPosition p = {1.0, 0, 0, 0};
  WCSPosition out;
  // The last cycle started two seconds ago; its stamps are marked.
  CycleStartNow();
  tStart.tv_sec -= 2;
  const timespec cycleStart = tStart;
  // Marker values 100 + i make any stamp that is overwritten and not restored visible below.
  for (int i = 0; i < kStageStampCount; ++i) elapsed[i] = 100 + i;

  // A quick read: no report, unless this run itself was held past the budget.
  bool quickSeen = false;
  for (int attempt = 0; attempt < 50 && !quickSeen; ++attempt) {
    core_.logs.clear();
    const auto start = std::chrono::steady_clock::now();
    {
      const OffCycleStamps read;
      CalCordToLocal(&p, &out, &frame);
    }
    // A run held longer than the budget by wall clock may rightly report, so it is skipped rather
    // than judged.
    if (std::chrono::steady_clock::now() - start > std::chrono::microseconds(kStageReportUs)) continue;
    quickSeen = true;
    EXPECT_EQ(timeOutLines(core_.logs), 0u) << "a read of microseconds was reported as a time-out";
  }
  EXPECT_TRUE(quickSeen) << "no run of the read stayed within the budget";

  // A read that had already taken 2 ms when its conversion ended: reported.
  core_.logs.clear();
  {
    const OffCycleStamps read;
    const auto start = std::chrono::steady_clock::now();
    // Busy-waits 2 ms inside the read before converting.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2)) {
    }
    CalCordToBase(&p, &out, &frame);
    EXPECT_GE(elapsed[6], 2000);
    // An end stamp of 2 s or more would show the conversion being timed from the cycle start two
    // seconds back.
    EXPECT_LT(elapsed[6], 2000000) << "timed from the cycle's start";
  }
  ASSERT_EQ(timeOutLines(core_.logs), 1u);
  // The 2 ms wait gives exactly one time-out line, plus the input dump.
  EXPECT_EQ(core_.logs.size(), 2u) << "the time-out line and the input line";

  // The cycle's start and stamps are as they were.
  EXPECT_EQ(tStart.tv_sec, cycleStart.tv_sec);
  EXPECT_EQ(tStart.tv_nsec, cycleStart.tv_nsec);
  for (int i = 0; i < kStageStampCount; ++i) EXPECT_EQ(elapsed[i], 100 + i) << "stamp " << i;
  for (int& e : elapsed) e = 0;
}

}  // namespace ZELOR_TEST_UNIT
