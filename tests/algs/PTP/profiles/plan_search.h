#pragma once

// Independent bounds on seven-segment plans, for checking the planner from
// outside: the shortest speed change, and an exhaustive search over the
// cruise speed for the fewest whole periods.

#include <algorithm>
#include <cmath>

#include "algs/src/PTP/profiles/traj_plan_data.h"

// Shortest duration of a jerk-limited speed change by dv under acceleration a.
inline double changeTime(double dv, double a, double jerk) {
  if (dv <= 0.0) return 0.0;
  return dv < a * a / jerk ? 2 * std::sqrt(dv / jerk) : dv / a + a / jerk;
}

// No forward move from rest to speed v (or back) is shorter than the fastest
// change to v under the larger acceleration limit: with the change time
// fixed, acceleration as late as jerk and acceleration allow is the least
// distance, and that is the fastest change itself; waiting at rest adds none.
inline double leastFromRest(const TrajPlanData& in) {
  const double v = std::max(in.vStart, in.vEnd);
  return changeTime(v, std::max(in.aMax, in.aMaxDec), in.jerk) * v / 2;
}

// No forward move between two speeds is shorter than this. Split a move at
// its lowest speed vm: each part, less vm throughout, is a move from or to
// rest (bounded as above) plus at least vm for the part's shortest duration;
// over a cell [low, high] of vm each part is at least its change to high at
// its mean with low. The least over the cells bounds every vm.
inline double leastForward(const TrajPlanData& in) {
  const double a = std::max(in.aMax, in.aMaxDec);
  const double lowest = std::min(in.vStart, in.vEnd);
  auto part = [&](double from, double low, double high) {
    return changeTime(from - high, a, in.jerk) * (from + low) / 2;
  };
  if (lowest <= 0.0) return leastFromRest(in);
  constexpr int kCells = 4096;
  double least = INFINITY;
  for (int i = 0; i < kCells; ++i) {
    const double low = lowest * i / kCells;
    const double high = lowest * (i + 1) / kCells;
    least = std::min(least, part(in.vStart, low, high) + part(in.vEnd, low, high));
  }
  return least;
}

// Exhaustive search: for every cruise speed on a fine grid, the durations
// that meet the distance with both speed changes no shorter than their
// shortest (a change is symmetric, so added time adds the mean of its two
// speeds per second; a change towards a speed above vMax is not lengthened,
// nor a part at speed 0), and the shortest whole number of periods among
// them; 0 when none.
inline double fewestPeriods(const TrajPlanData& in, double period = 0.004) {
  const double vLow = std::min(in.vStart, in.vEnd);
  const double vHigh = std::max(in.vStart, in.vEnd);
  const double aLow = in.vStart > in.vEnd ? in.aMaxDec : in.aMax;
  const double aHigh = in.vStart > in.vEnd ? in.aMax : in.aMaxDec;
  double best = 0.0;
  constexpr int kGrid = 20000;
  for (int i = 0; i <= kGrid; ++i) {
    const double vc = in.vMax * i / kGrid;
    const double m1 = changeTime(std::fabs(vc - vLow), aLow, in.jerk);
    const double m2 = changeTime(std::fabs(vHigh - vc), aHigh, in.jerk);
    const double r1 = (vLow + vc) / 2;
    const double r2 = (vc + vHigh) / 2;
    const double rest = in.dist - m1 * r1 - m2 * r2;
    double fastest = vc;
    double slowest = vc > 0.0 ? vc : INFINITY;
    if (vHigh <= in.vMax && r2 > 0.0) fastest = std::max(fastest, r2);
    if (vLow <= in.vMax && r1 > 0.0) slowest = std::min(slowest, r1);
    if (rest < 0.0 || fastest <= 0.0) continue;
    if (slowest == INFINITY) slowest = fastest;
    const double tLo = m1 + m2 + rest / fastest;
    const double tHi = m1 + m2 + rest / slowest;
    const double n = std::ceil(tLo / period - 1e-9);
    if (n * period <= tHi && (best == 0.0 || n < best)) best = n;
  }
  return best;
}
