// Plans made of one lopsided speed change: the whole change from vLow to
// vHigh is one side (jerk up, constant acceleration, jerk down) whose two
// jerk segments differ in length, so the acceleration comes early (more
// distance) or late (less) within a whole number of periods. The symmetric
// sides of the whole-period search cover T (vLow + vHigh) / 2 whatever their
// length; a move a little shorter or longer than that, with no whole period
// in the symmetric windows, has a plan of this form.
#include <algorithm>
#include <cmath>

#include "algs/src/PTP/profiles/traj_plan_7s_frame.h"
#include "algs/src/PTP/profiles/traj_plan_common.h"

namespace traj7s {

namespace {

// Whole-period durations tried from the first that can reach the distance:
// the gaps between symmetric windows that a lopsided side fills lie mostly
// next to the fastest change, and every duration tried costs refusals time.
constexpr int kDurations = 2;
// Durations stepped over, at most, to the first that can reach the distance.
constexpr int kSteps = 64;

// A rising side of duration r1 + c + r2 at peak acceleration ap.
struct Shape {
  double r1, c, r2, ap;
};

// Distance the side covers from v0: acceleration ramps up over r1, holds
// over c and ramps down over r2.
double distanceOf(double v0, const Shape& s) {
  const double v1 = v0 + s.ap * s.r1 / 2.0;
  const double v2 = v1 + s.ap * s.c;
  return v0 * s.r1 + s.ap * s.r1 * s.r1 / 6.0 + v1 * s.c + s.ap * s.c * s.c / 2.0 + v2 * s.r2 +
         s.ap * s.r2 * s.r2 / 3.0;
}

// The side of duration S that changes velocity by dv within acceleration A
// and jerk J, its acceleration as early (r1 shortest) or as late as it can
// be; false when S is too short.
bool extremeSide(double dv, double S, double A, double J, bool early, Shape& s) {
  s.ap = 2.0 * dv / S;
  double ramps = S;
  if (s.ap > A) {
    s.ap = A;
    ramps = 2.0 * (S - dv / A);
  }
  const double shortestRamp = s.ap / J;
  if (!(ramps >= 2.0 * shortestRamp)) return false;
  s.c = S - ramps;
  s.r1 = early ? shortestRamp : ramps - shortestRamp;
  s.r2 = ramps - s.r1;
  return true;
}

// Bisection of g on [lo, hi] until |g| is within tolerance; false when g
// does not change sign there or the tolerance is not reached.
template <typename G>
bool solve(G g, double lo, double hi, double tolerance, double& x) {
  double gLo = g(lo);
  const double gHi = g(hi);
  if (!(gLo * gHi <= 0.0)) return false;
  for (int k = 0; k < traj_plan_common::kMaxHalvings; ++k) {
    x = (lo + hi) / 2.0;
    const double gx = g(x);
    if (std::fabs(gx) <= tolerance) return true;
    if (x == lo || x == hi) return false;
    if ((gx > 0.0) == (gLo > 0.0)) {
      lo = x;
      gLo = gx;
    } else {
      hi = x;
    }
  }
  return false;
}

}  // namespace

bool skewedSide(const TrajPlanData& plan, const Frame& f, MotionData& out) {
  const double dv = f.vHigh - f.vLow;
  if (!(dv > 0.0) || !(f.vHigh > 0.0)) return false;
  const double J = f.jerk;
  const double P = f.period;
  // Well inside the acceptance check's 1e-9.
  const double tolerance = 1e-11 * std::max(1.0, f.dist);
  // 0: the side at vLow (segments 1 to 3), then a cruise at vHigh;
  // 1: a cruise at vLow, then the side at vHigh (5 to 7).
  for (int which = 0; which < 2; ++which) {
    const double A = which == 0 ? f.aLow : f.aHigh;
    const double vCruise = which == 0 ? f.vHigh : f.vLow;
    const bool mayCruise = vCruise > 0.0 && vCruise <= f.vMax;
    const double fastest = dv < A * A / J ? 2.0 * std::sqrt(dv / J) : dv / A + A / J;
    Shape quick{};
    extremeSide(dv, fastest, A, J, true, quick);
    const double fastestDistance = distanceOf(f.vLow, quick);
    // The fastest change is the shortest: later acceleration needs more time
    // at vLow, and none of the distance comes back.
    if (f.dist < fastestDistance * (1.0 - 1e-9)) continue;
    // No plan of T covers more than vHigh T.
    double periods =
        std::max(traj_plan_common::periodsCovering(fastest, P), std::floor(f.dist / f.vHigh / P));
    int tried = 0;
    for (int n = 0; n < kSteps && tried < kDurations; ++n, periods += 1.0) {
      const double T = periods * P;
      Shape early{};
      Shape late{};
      if (!extremeSide(dv, T, A, J, true, early) || !extremeSide(dv, T, A, J, false, late)) continue;
      const double most = distanceOf(f.vLow, early);
      const double least = distanceOf(f.vLow, late);
      // With the cruise taking the rest, the side at its fastest.
      const double cruised = fastestDistance + vCruise * (T - fastest);
      if (least > f.dist && (which == 0 || !mayCruise || cruised > f.dist)) break;
      // Too short even with the acceleration early (and the cruise at vHigh).
      if (most < f.dist && !(which == 0 && mayCruise && cruised >= f.dist)) continue;
      ++tried;
      Shape found{};
      double tc = 0.0;
      bool hit = false;
      if (least <= f.dist && f.dist <= most) {
        // The ramp-up's length moves the acceleration earlier or later.
        const double ramps = early.r1 + early.r2;
        double r1 = 0.0;
        auto miss = [&](double x) {
          Shape s = early;
          s.r1 = x;
          s.r2 = ramps - x;
          return distanceOf(f.vLow, s) - f.dist;
        };
        hit = solve(miss, early.r1, late.r1, tolerance, r1);
        found = early;
        found.r1 = r1;
        found.r2 = ramps - r1;
      } else if (mayCruise && (which == 0 ? most < f.dist && f.dist <= cruised : cruised <= f.dist && f.dist < least)) {
        // The cruise takes part of T; the side keeps its extreme shape.
        auto miss = [&](double x) {
          Shape s{};
          if (!extremeSide(dv, T - x, A, J, which == 0, s)) return vCruise * x + fastestDistance - f.dist;
          return distanceOf(f.vLow, s) + vCruise * x - f.dist;
        };
        hit = solve(miss, 0.0, T - fastest, tolerance, tc) && extremeSide(dv, T - tc, A, J, which == 0, found);
      }
      if (!hit) continue;
      Segments seg;
      const int first = which == 0 ? 1 : 5;
      seg.d[first] = found.r1;
      seg.d[first + 1] = found.c;
      seg.d[first + 2] = found.r2;
      seg.j[first] = found.ap / found.r1;
      seg.j[first + 2] = -found.ap / found.r2;
      seg.d[4] = tc;
      if (build(f, seg, out) && keepsLimits(plan, out)) return true;
    }
  }
  return false;
}

}  // namespace traj7s
