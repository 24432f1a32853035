// Per-cycle set points and blend shares. Targets: MOVLCMain <= 150 ns with
// shaping off, <= 1 µs with shaping on (its S2 line included); MOVJTrans <= 50
// ns; MOVLTrans, MOVCTrans and CircleTrans <= 150 ns without the blending object.
#include <benchmark/benchmark.h>

#include <cmath>

#include "algs/src/PTP/path/circle_geometry.h"
#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/PTP/planners/cart/path_transforms.h"
#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"

namespace {

// Receives every formatted line and drops it.
void dropLine(const char* text) { benchmark::DoNotOptimize(text); }
// A core table whose only callback is dropLine, so formatted log lines go nowhere.
core_interface gCore = [] {
  core_interface c{};
  c.log = dropLine;
  return c;
}();

// All moves share one profile shape, vMax 200, aMax 2000, jerk 20000, on the 4 ms period, and
// differ only in distance.
void plan(TrajPlanData& p, double dist) {
  p.dist = dist;
  p.vMax = 200.0;
  p.aMax = 2000.0;
  p.aMaxDec = 2000.0;
  p.jerk = 20000.0;
  p.period = 0.004;
  TrajPlan(&p);
}

// Type 2 builds a line from a to b; any other type builds an arc through a, b and c.
PreDealData entryOf(int type) {
  PreDealData e{};
  e.motionType = static_cast<std::uint32_t>(type);
  const WCSPosition a{250, -40, -20, 10}, b{200, 10, -40, 20}, c{260, 45, -45, 40};
  if (type == 2) {
    e.lineStart = a;
    // The move from a to b has deltas (-50, 50, -20), so L = sqrt(5400) ≈ 73.48. The rotation
    // changes by 10, giving a combined length s ≈ 74.16. lineDir is the unit direction, and
    // lineLength and lineDeltaR are each part's share of s.
    const double L = std::sqrt(50.0 * 50.0 + 50.0 * 50.0 + 20.0 * 20.0);
    const double s = std::sqrt(L * L + 100.0);
    e.lineDir[0] = -50.0 / L;
    e.lineDir[1] = 50.0 / L;
    e.lineDir[2] = -20.0 / L;
    e.lineLength = L / s;
    e.lineDeltaR = 10.0 / s;
    plan(e.trajPlan, s);
    return e;
  }
  CirlPlanPara p{};
  // Type 11 passes 1 and false, and type 10 passes 0 and true.
  TP_CirclePlanForScara(a, b, c, &p, type == 11 ? 1 : 0, type != 11);
  StoreArcPlan(p, &e);
  // A is the arc length, radius times angle. It is combined with rTravel into s, and arcShare and
  // arcDeltaR are the shares of that combined length.
  const double A = p.radius * p.angle;
  const double s = std::sqrt(A * A + p.rTravel * p.rTravel);
  e.arcOrigin = a;
  e.arcShare = A / s;
  e.arcDeltaR = p.rDir[2] * p.rTravel / s;
  plan(e.trajPlan, s);
  return e;
}

void setUp(bool shaping) {
  gp_core_interface_inst = &gCore;
  gAccType = 1;
  gPeriodTime = 0.004;
  gUsingTrueMotion = 0;
  gInputShaping = shaping ? 1 : 0;
  // Both shapers are initialised whatever the flag, so a shaping-on run starts from a fresh state.
  vInitShape(0, {0.1, 8.0, 0.004});
  vInitShape(1, {0.1, 8.0, 0.004});
}

// Cycles through the move's profile, as the run phase does.
void BM_MOVLCMain(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  setUp(state.range(1) != 0);
  PreDealData e = entryOf(type);
  // One cycle less than the profile holds, so n * 0.004 stays below tTotal.
  const int cycles = static_cast<int>(e.trajPlan.tTotal / 0.004) - 1;
  int n = 0;
  WCSPosition pose{};
  for (auto _ : state) {
    // Counts 1 to cycles and then back to 1, so the time 0 is never sent.
    n = n % cycles + 1;
    gPeriodCount = static_cast<std::uint32_t>(n);
    MOVLCMain(n * 0.004, &e, nullptr, &pose);
    benchmark::DoNotOptimize(pose);
  }
}
// Three move types, each with shaping off and on: six runs.
BENCHMARK(BM_MOVLCMain)->ArgNames({"type", "shaping"})->ArgsProduct({{2, 10, 11}, {0, 1}});

void BM_Trans(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  setUp(false);
  PreDealData cur{};
  cur.motionType = 2;
  // For type 1, next is an empty entry whose only content is a planned 90 mm profile; u is set for
  // every type but only the joint path reads it.
  PreDealData next = type == 1 ? PreDealData{} : entryOf(type);
  next.jointMove.u[0] = 0.6;
  next.jointMove.u[1] = 0.8;
  if (type == 1) plan(next.trajPlan, 90.0);
  int n = 0;
  WCSPosition pose{};
  double joints[4];
  for (auto _ : state) {
    // tn runs over 0.004 to 0.4 s and then repeats.
    n = n % 100 + 1;
    const double tn = n * 0.004;
    switch (type) {
      case 1:
        MOVJTrans(tn, &next, joints);
        benchmark::DoNotOptimize(joints);
        break;
      case 2:
        MOVLTrans(tn, &cur, &next, &pose);
        break;
      case 10:
        MOVCTrans(tn, &cur, &next, &pose);
        break;
      default:
        CircleTrans(tn, &cur, &next, &pose);
        break;
    }
    benchmark::DoNotOptimize(pose);
  }
}
BENCHMARK(BM_Trans)->ArgName("next")->Arg(1)->Arg(2)->Arg(10)->Arg(11);

}  // namespace

BENCHMARK_MAIN();
