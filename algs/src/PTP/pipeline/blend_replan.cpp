// The executing move's profile over the part of its path the blends leave.
#include <cmath>

#include "algs/src/PTP/pipeline/blend_setup.h"
#include "algs/src/PTP/profiles/traj_plan_7s.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"

namespace ps = path_slot;

namespace {

// Cuts and rotations at or below this count as nothing to re-plan.
constexpr double kMinExtent = 1e-05;
// The jerk is capped at 1000 times the normalised distance.
constexpr double kJerkPerDistance = 1000.0;

// Loads the record's path-unit limits and the current cycle period into the plan before it is
// planned again.
void TakeScales(const PathInfo& path, TrajPlanData& plan) {
  plan.vMax = path.velScale;
  plan.aMax = path.accScale;
  plan.aMaxDec = path.decScale;
  plan.jerk = path.jerkScale;
  plan.period = gPeriodTime;
}

// Example: with dist 0.002 and jerk 5, the ratio is 2500, which is above 1000, so the jerk becomes
// 0.002 × 1000 = 2.
void CapJerk(TrajPlanData& plan) {
  if (plan.jerk / plan.dist > kJerkPerDistance) plan.jerk = plan.dist * kJerkPerDistance;
}

// Plans `plan` and, on success, makes it the entry's profile: boundaries
// shifted by `shift`, the distance ending at the last boundary.
bool Commit(PreDealData* cur, TrajPlanData plan, double shift) {
  // `plan` is a copy, so a failed plan leaves cur's profile untouched. Fields the caller changed
  // beforehand must be restored by the caller.
  if (TrajPlan7S(&plan) != 0) {
    KernelLog("setBlendSeg remainder not planned: dist %lf vMax %lf\r\n", plan.dist, plan.vMax);
    return false;
  }
  if (shift != 0.0) {
    // Example: with the cut-in at 0.1 and dist 0.8, the boundaries run from 0.1 to 0.9 and dist
    // becomes 0.9, so the profile starts where the blend leaves the path.
    for (double& p : plan.motion.pos) p += shift;
    plan.dist = plan.motion.pos[7];
  }
  cur->trajPlan = plan;
  // The entry's time becomes the new profile's total. Both jerk fields take the planned (possibly
  // capped) jerk.
  cur->entryTime = plan.tTotal;
  cur->pathJerk = plan.jerk;
  cur->baseJerk = plan.jerk;
  return true;
}

// Everything is normalised by the full line length. Example: with length 100, cut-in 10 and
// cut-out 20, dist is 0.7 and the shift is 0.1. Speeds in mm/s divided by 100 become shares per
// second. The entry's lineLength and lineDeltaR take the record's full values, so that the shifted
// normalised positions map onto the whole line; the old values come back if planning fails.
void ReplanLine(PreDealData* cur, const PathInfo& first) {
  const double length = first.para[ps::kLineLength];
  const double travel = first.para[ps::kLineDeltaR];
  TrajPlanData plan = cur->trajPlan;
  TakeScales(first, plan);
  if (length > kMinExtent) {
    const double in = first.para[ps::kLineBlendIn];
    const double out = first.para[ps::kLineBlendOut];
    plan.dist = (length - in - out) / length;
    plan.vStart = first.startSpeed / length;
    plan.vEnd = first.endSpeed / length;
    CapJerk(plan);
    const double lineLength = cur->lineLength;
    const double lineDeltaR = cur->lineDeltaR;
    cur->lineLength = length;
    cur->lineDeltaR = travel;
    if (!Commit(cur, plan, in / length)) {
      cur->lineLength = lineLength;
      cur->lineDeltaR = lineDeltaR;
    }
  } else if (std::fabs(travel) > kMinExtent) {
    // A pure rotation: over the whole turn, from rest to rest.
    plan.dist = 1.0;
    // The rotation starts and ends at rest because there is no translation for a corner blend to
    // carry speed through.
    plan.vStart = 0.0;
    plan.vEnd = 0.0;
    CapJerk(plan);
    const double lineDeltaR = cur->lineDeltaR;
    cur->lineDeltaR = travel;
    if (!Commit(cur, plan, 0.0)) cur->lineDeltaR = lineDeltaR;
  }
}

// The arc's cuts are angles, so they are converted to length through the radius. Example: radius
// 50, length 100, cuts 0.2 and 0.2 give dist (100 − 20) / 100 = 0.8 and a shift of 0.1. arcShare
// takes the full length, and the old values are restored if planning fails.
void ReplanArc(PreDealData* cur, const PathInfo& first) {
  const double length = first.para[ps::kArcLength];
  // The negated comparison also returns for a NaN length.
  if (!(length > kMinExtent)) return;
  const double radius = first.para[ps::kArcRadius];
  const double in = first.para[ps::kArcBlendIn];
  const double out = first.para[ps::kArcBlendOut];
  TrajPlanData plan = cur->trajPlan;
  TakeScales(first, plan);
  plan.dist = (length - (in + out) * radius) / length;
  plan.vStart = first.startSpeed / length;
  plan.vEnd = first.endSpeed / length;
  CapJerk(plan);
  const double arcShare = cur->arcShare;
  const double arcDeltaR = cur->arcDeltaR;
  cur->arcShare = length;
  cur->arcDeltaR = first.para[ps::kArcDeltaR];
  if (!Commit(cur, plan, in * radius / length)) {
    cur->arcShare = arcShare;
    cur->arcDeltaR = arcDeltaR;
  }
}

}  // namespace

// A record of any other kind leaves cur's profile as it is.
void ReplanRemainder(PreDealData* cur, const PathInfo& first) {
  if (first.kind == kPathLine) {
    ReplanLine(cur, first);
  } else if (first.kind == kPathArc) {
    ReplanArc(cur, first);
  }
}
