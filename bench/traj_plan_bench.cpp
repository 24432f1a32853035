// Velocity-profile planning and evaluation. Targets: TrajPlan7S at most
// 250 ns mean and 700 ns p99 over a randomised set that reaches every branch,
// and no class of moves (rest to rest reaching the top speed, rest to rest
// below it, from or to running speeds) slower than twice the fastest;
// per-call mean and p50 by class of boundary speeds (rest to rest, rest to
// speed, speed to rest, speed to speed) on seeded sets, and a sweep over a
// million seeded moves that counts refusals and plans that break a limit;
// JointCalc7S 25 ns; TimeCalc7S 150 ns; TrajPlan5S 60 ns; TrajPlanCos 300 ns;
// the TrajPlan dispatch with its log line 2.5 µs.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/algs/PTP/profiles/plan_inputs.h"
#include "tests/algs/PTP/profiles/plan_search.h"
#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/PTP/profiles/traj_plan_cos.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"

namespace {

constexpr double kPeriod = 0.004;
constexpr std::size_t kSetSize = 4096;

// Mixed inputs: rest to rest, from and to speed, mirrored, low limit, short
// transitions, pure cruises, moves too short to plan.
std::vector<TrajPlanData> randomSet() {
  std::mt19937_64 rng(4242);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<TrajPlanData> set(kSetSize);
  for (TrajPlanData& p : set) {
    p = TrajPlanData{};
    p.dist = std::pow(10.0, -2 + 5 * u(rng));
    p.vMax = 1 + 999 * u(rng);
    p.aMax = 10 + 4990 * u(rng);
    p.aMaxDec = 10 + 4990 * u(rng);
    p.jerk = 100 + 49900 * u(rng);
    const double r1 = u(rng);
    p.vStart = r1 < 0.3 ? 0 : r1 < 0.45 ? p.vMax : r1 < 0.6 ? 2 * u(rng) * p.vMax : u(rng) * p.vMax;
    const double r2 = u(rng);
    p.vEnd = r2 < 0.4 ? 0 : r2 < 0.55 ? p.vMax : u(rng) * p.vMax;
    p.period = kPeriod;
  }
  return set;
}

TrajPlanData plannedMove() {
  TrajPlanData p{};
  p.dist = 250.3;
  p.vMax = 100;
  p.aMax = 500;
  p.aMaxDec = 400;
  p.jerk = 5000;
  p.vStart = 10;
  p.period = kPeriod;
  TrajPlan7S(&p);
  return p;
}

// Moves of one class: distance 1-500, top speed 50-800, acceleration
// 200-5000, jerk 2e3-1e5. Rest to rest split by whether the top speed is
// reached; running speeds start or end (or both) below the top speed.
enum class MoveClass { kRestTopSpeed, kRestBelowTop, kRunning };

// Whether a rest-to-rest move reaches vMax: both jerk-limited sides to vMax fit.
bool reachesTop(const TrajPlanData& p) {
  auto side = [&](double a) {
    const double t = p.vMax < a * a / p.jerk ? std::sqrt(p.vMax / p.jerk) : a / p.jerk + (p.vMax / a - a / p.jerk) / 2;
    return p.vMax * t;
  };
  return side(p.aMax) + side(p.aMaxDec) <= p.dist;
}

std::vector<TrajPlanData> classSet(MoveClass kind) {
  std::mt19937_64 rng(1717 + static_cast<int>(kind));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<TrajPlanData> set;
  while (set.size() < kSetSize) {
    TrajPlanData p{};
    // Top-speed moves are rare in the plain ranges: shorter tops for them.
    p.vMax = kind == MoveClass::kRestTopSpeed ? 50 + 250 * u(rng) : 50 + 750 * u(rng);
    p.dist = 1 + 499 * u(rng);
    p.aMax = 200 + 4800 * u(rng);
    p.aMaxDec = 200 + 4800 * u(rng);
    p.jerk = 2e3 + 98e3 * u(rng);
    p.period = kPeriod;
    if (kind == MoveClass::kRunning) {
      const double r = u(rng);
      if (r < 1.0 / 3) {
        p.vStart = u(rng) * p.vMax;
      } else if (r < 2.0 / 3) {
        p.vEnd = u(rng) * p.vMax;
      } else {
        p.vStart = u(rng) * p.vMax;
        p.vEnd = u(rng) * p.vMax;
      }
    } else if (reachesTop(p) != (kind == MoveClass::kRestTopSpeed)) {
      continue;
    }
    set.push_back(p);
  }
  return set;
}

// Each plan's time in ns, cycling over the set.
std::vector<double> planTimes(benchmark::State& state, const std::vector<TrajPlanData>& set) {
  std::vector<double> ns;
  ns.reserve(1 << 20);
  std::size_t i = 0;
  for (auto _ : state) {
    TrajPlanData p = set[i++ % set.size()];
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(TrajPlan7S(&p));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::ClobberMemory();
    if (ns.size() < ns.capacity()) ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return ns;
}

double meanOf(const std::vector<double>& ns) {
  double sum = 0;
  for (double x : ns) sum += x;
  return sum / static_cast<double>(ns.size());
}

// Times each plan; reports mean and p99 in ns.
void timePlans(benchmark::State& state, const std::vector<TrajPlanData>& set) {
  std::vector<double> ns = planTimes(state, set);
  if (!ns.empty()) {
    std::sort(ns.begin(), ns.end());
    state.counters["mean_ns"] = meanOf(ns);
    state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
  }
}

void BM_TrajPlan7S(benchmark::State& state) { timePlans(state, randomSet()); }
BENCHMARK(BM_TrajPlan7S);

void BM_TrajPlan7S_RestToRestTopSpeed(benchmark::State& state) {
  timePlans(state, classSet(MoveClass::kRestTopSpeed));
}
BENCHMARK(BM_TrajPlan7S_RestToRestTopSpeed);

void BM_TrajPlan7S_RestToRestBelowTop(benchmark::State& state) {
  timePlans(state, classSet(MoveClass::kRestBelowTop));
}
BENCHMARK(BM_TrajPlan7S_RestToRestBelowTop);

void BM_TrajPlan7S_RunningSpeeds(benchmark::State& state) { timePlans(state, classSet(MoveClass::kRunning)); }
BENCHMARK(BM_TrajPlan7S_RunningSpeeds);

// Moves by class of boundary speeds, limits over two decades: top speed
// 10-1000, acceleration 100-10000, jerk 1e3-1e5, distance 0.5-500; a running
// speed is anywhere below the top speed.
enum class Ends { kRestToRest, kRestToSpeed, kSpeedToRest, kSpeedToSpeed };

TrajPlanData drawEnds(std::mt19937_64& rng, Ends ends) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto decades = [&](double low, double n) { return low * std::pow(10.0, n * u(rng)); };
  TrajPlanData p{};
  p.vMax = decades(10, 2);
  p.aMax = decades(100, 2);
  p.aMaxDec = decades(100, 2);
  p.jerk = decades(1e3, 2);
  p.dist = decades(0.5, 3);
  p.period = kPeriod;
  if (ends == Ends::kSpeedToRest || ends == Ends::kSpeedToSpeed) p.vStart = u(rng) * p.vMax;
  if (ends == Ends::kRestToSpeed || ends == Ends::kSpeedToSpeed) p.vEnd = u(rng) * p.vMax;
  p.vCurrent = p.vStart;
  return p;
}

std::vector<TrajPlanData> endsSet(Ends ends) {
  std::mt19937_64 rng(8600 + static_cast<int>(ends));
  std::vector<TrajPlanData> set(kSetSize);
  for (TrajPlanData& p : set) p = drawEnds(rng, ends);
  return set;
}

// Mean and p50 per call, in ns, cycling over the set.
void timeByCall(benchmark::State& state, const std::vector<TrajPlanData>& set) {
  std::vector<double> ns = planTimes(state, set);
  if (!ns.empty()) {
    state.counters["mean_ns"] = meanOf(ns);
    std::nth_element(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(ns.size() / 2), ns.end());
    state.counters["p50_ns"] = ns[ns.size() / 2];
  }
}

void BM_TrajPlan7S_RestToRest(benchmark::State& state) { timeByCall(state, endsSet(Ends::kRestToRest)); }
BENCHMARK(BM_TrajPlan7S_RestToRest);
void BM_TrajPlan7S_RestToSpeed(benchmark::State& state) { timeByCall(state, endsSet(Ends::kRestToSpeed)); }
BENCHMARK(BM_TrajPlan7S_RestToSpeed);
void BM_TrajPlan7S_SpeedToRest(benchmark::State& state) { timeByCall(state, endsSet(Ends::kSpeedToRest)); }
BENCHMARK(BM_TrajPlan7S_SpeedToRest);
void BM_TrajPlan7S_SpeedToSpeed(benchmark::State& state) { timeByCall(state, endsSet(Ends::kSpeedToSpeed)); }
BENCHMARK(BM_TrajPlan7S_SpeedToSpeed);

// What is wrong with a plan (closed form per segment: acceleration peaks at
// the segment ends, velocity at the ends or where acceleration crosses zero),
// or nullptr when it keeps every limit, ends at the distance and end speed,
// lasts whole periods and never runs backwards.
const char* breach(const TrajPlanData& in, const MotionData& m) {
  constexpr double kTol = 1e-9;
  auto off = [](double a, double b) { return std::fabs(a - b) > kTol * std::max(1.0, std::fabs(b)); };
  if (off(m.pos[7], in.dist) || off(m.vel[7], in.vEnd) || off(m.vel[0], in.vStart)) return "ends";
  const double periods = m.time[7] / in.period;
  if (std::fabs(periods - std::round(periods)) > 1e-6) return "periods";
  for (int k = 1; k <= 7; ++k) {
    const double j = m.jerk[k];
    const double a0 = m.acc[k - 1];
    const double a1 = m.acc[k];
    const double aTop = k <= 3 ? in.aMax : k >= 5 ? in.aMaxDec : std::min(in.aMax, in.aMaxDec);
    const double vTop = k <= 3 ? std::max(in.vMax, in.vStart) : k >= 5 ? std::max(in.vMax, in.vEnd) : in.vMax;
    if (std::fabs(j) > in.jerk * (1 + kTol)) return "jerk";
    if (std::max(std::fabs(a0), std::fabs(a1)) > aTop * (1 + kTol)) return "acceleration";
    double vLo = std::min(m.vel[k - 1], m.vel[k]);
    double vHi = std::max(m.vel[k - 1], m.vel[k]);
    if (j != 0.0 && a0 * a1 < 0.0) {
      const double extreme = m.vel[k - 1] - a0 * a0 / (2 * j);
      vLo = std::min(vLo, extreme);
      vHi = std::max(vHi, extreme);
    }
    if (vHi > vTop * (1 + kTol)) return "velocity";
    if (vLo < -kTol * in.vMax) return "backwards";
    if (m.pos[k] > in.dist * (1 + kTol) + kTol) return "beyond the distance";
  }
  return nullptr;
}

// A million seeded moves, a quarter per class: refusals and plans that
// break a limit, per class (counters refused_<class>, broken_<class>). Each
// refusal is checked from outside: shorter than the least distance of any
// forward move between its speeds (too_short_<class>: no plan exists), planned
// by the exhaustive search over the cruise speed (plannable_<class>: a move
// refused that has a plan, printed), or neither (unproven_<class>: no
// symmetric plan; a lopsided one is not searched for).
void BM_TrajPlan7S_Sweep(benchmark::State& state) {
  constexpr int kMoves = 1000000;
  constexpr const char* kNames[] = {"rest_rest", "rest_speed", "speed_rest", "speed_speed"};
  for (auto _ : state) {
    std::mt19937_64 rng(0x86);
    long refused[4] = {};
    long broken[4] = {};
    long tooShort[4] = {};
    long plannable[4] = {};
    for (int i = 0; i < kMoves; ++i) {
      const int c = i % 4;
      const TrajPlanData in = drawEnds(rng, static_cast<Ends>(c));
      TrajPlanData p = in;
      if (TrajPlan7S(&p) == 0) {
        if (breach(in, p.motion) != nullptr) ++broken[c];
        continue;
      }
      ++refused[c];
      if (in.dist < leastForward(in) * (1 - 1e-9)) {
        ++tooShort[c];
      } else if (const double n = fewestPeriods(in, kPeriod); n > 0.0) {
        if (++plannable[c] <= 10)
          std::fprintf(stderr, "refused, the search plans %.0f periods: %s\n", n, describe(in).c_str());
      }
    }
    for (int c = 0; c < 4; ++c) {
      const std::string name = kNames[c];
      state.counters["refused_" + name] = static_cast<double>(refused[c]);
      state.counters["broken_" + name] = static_cast<double>(broken[c]);
      state.counters["too_short_" + name] = static_cast<double>(tooShort[c]);
      state.counters["plannable_" + name] = static_cast<double>(plannable[c]);
      state.counters["unproven_" + name] = static_cast<double>(refused[c] - tooShort[c] - plannable[c]);
    }
  }
}
BENCHMARK(BM_TrajPlan7S_Sweep)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JointCalc7S(benchmark::State& state) {
  TrajPlanData p = plannedMove();
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(JointCalc7S(&p, t));
    t += kPeriod;
    if (t > p.tTotal) t = 0;
  }
}
BENCHMARK(BM_JointCalc7S);

void BM_TimeCalc7S(benchmark::State& state) {
  TrajPlanData p = plannedMove();
  double s = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TimeCalc7S(&p, s));
    s += 0.37;
    if (s > p.dist) s = 0;
  }
}
BENCHMARK(BM_TimeCalc7S);

void BM_TrajPlan5S(benchmark::State& state) {
  const std::vector<TrajPlanData> set = randomSet();
  std::size_t i = 0;
  for (auto _ : state) {
    TrajPlanData p = set[i++ % kSetSize];
    TrajPlan5S(&p);
    benchmark::DoNotOptimize(p.tTotal);
  }
}
BENCHMARK(BM_TrajPlan5S);

void BM_TrajPlanCos(benchmark::State& state) {
  const std::vector<TrajPlanData> set = randomSet();
  std::size_t i = 0;
  for (auto _ : state) {
    TrajPlanData p = set[i++ % kSetSize];
    benchmark::DoNotOptimize(TrajPlanCos(&p));
  }
}
BENCHMARK(BM_TrajPlanCos);

// The data server's log callback returns at once; formatting is the kernel's.
void BM_TrajPlanDispatch(benchmark::State& state) {
  core_interface table{};
  table.log = [](const char* text) { benchmark::DoNotOptimize(text); };
  core_interface* saved = gp_core_interface_inst;
  gp_core_interface_inst = &table;
  const std::int32_t savedType = gAccType;
  gAccType = 1;
  const std::vector<TrajPlanData> set = randomSet();
  std::size_t i = 0;
  for (auto _ : state) {
    TrajPlanData p = set[i++ % kSetSize];
    benchmark::DoNotOptimize(TrajPlan(&p));
  }
  gAccType = savedType;
  gp_core_interface_inst = saved;
}
BENCHMARK(BM_TrajPlanDispatch);

}  // namespace

BENCHMARK_MAIN();
