// Path records of lines and arcs, read from their planned entries.
#include <cmath>

#include "algs/src/PTP/pipeline/blend_setup.h"
#include "algs/src/PTP/pipeline/motion_kind.h"

namespace ps = path_slot;

namespace {

// Lines or rotations shorter than this count as zero: a line below it falls back to its rotation
// for the scales, and an entry with neither keeps the scales the reset left.
constexpr double kMinExtent = 1e-05;

// Turns the plan's normalised limits into path units by multiplying all four by `factor`.
// `absolute` takes magnitudes, so a negative factor still gives positive limits. The extent
// becomes 1.0.
void SetScales(const TrajPlanData& plan, double factor, bool absolute, PathInfo& path) {
  double scale[4] = {plan.vMax * factor, plan.aMax * factor, plan.aMaxDec * factor, plan.jerk * factor};
  if (absolute) {
    for (double& s : scale) s = std::fabs(s);
  }
  path.velScale = scale[0];
  path.accScale = scale[1];
  path.decScale = scale[2];
  path.jerkScale = scale[3];
  path.extent = 1.0;
}

// Both the length and the rotation are the entry's full values times the planned share `dist`. The
// scale factor lineLength / length equals 1 / dist. For example, with lineLength 200 and dist 0.5,
// length is 100 and the factor is 2, so vMax 0.4 becomes 0.8.
void BuildLine(const PreDealData& e, PathInfo& path) {
  const double dist = e.trajPlan.dist;
  const double length = e.lineLength * dist;
  const double travel = e.lineDeltaR * dist;
  path.para[ps::kLineStart + 0] = e.lineStart.x;
  path.para[ps::kLineStart + 1] = e.lineStart.y;
  path.para[ps::kLineStart + 2] = e.lineStart.z;
  for (int i = 0; i < 3; ++i) path.para[ps::kLineDir + i] = e.lineDir[i];
  path.para[ps::kLineLength] = length;
  path.para[ps::kLineStartR] = e.lineStart.r;
  path.para[ps::kLineEndR] = e.lineStart.r + travel;
  path.para[ps::kLineDeltaR] = travel;
  path.kind = kPathLine;
  if (length >= kMinExtent) {
    SetScales(e.trajPlan, e.lineLength / length, false, path);
  } else if (std::fabs(travel) >= kMinExtent) {
    // A pure rotation: the factor lineDeltaR / travel is also 1 / dist, and it is taken as a
    // magnitude because the rotation may be negative.
    SetScales(e.trajPlan, e.lineDeltaR / travel, true, path);
  }
}

void BuildArc(const PreDealData& e, PathInfo& path) {
  // Unlike a line's length, the arc length is radius times angle and is not scaled by dist. Only
  // the rotation is scaled.
  const double length = e.arcRadius * e.arcAngle;
  const double travel = e.arcDeltaR * e.trajPlan.dist;
  path.para[ps::kArcCentre + 0] = e.arcCentre.x;
  path.para[ps::kArcCentre + 1] = e.arcCentre.y;
  path.para[ps::kArcCentre + 2] = e.arcCentre.z;
  path.para[ps::kArcRadius] = e.arcRadius;
  for (int i = 0; i < 3; ++i) {
    // The three columns of the arc's rotation matrix are stored as the u, v and w axes.
    path.para[ps::kArcU + i] = e.arcRotation.m[i][0];
    path.para[ps::kArcV + i] = e.arcRotation.m[i][1];
    path.para[ps::kArcW + i] = e.arcRotation.m[i][2];
  }
  path.para[ps::kArcLength] = length;
  path.para[ps::kArcStartR] = e.arcOrigin.r;
  path.para[ps::kArcEndR] = e.arcOrigin.r + travel;
  path.para[ps::kArcDeltaR] = travel;
  path.kind = kPathArc;
  // There is no rotation-only fallback here: a zero-length arc keeps the scales as the reset left
  // them.
  if (length > 0.0) SetScales(e.trajPlan, e.arcShare / length, false, path);
}

}  // namespace

// The reset comes first, so an entry of any other motion type leaves the kind and every slot as a
// fresh record has them.
void BuildPathRecord(const PreDealData& entry, PathInfo& path) {
  path = PathInfo{};
  if (entry.motionType == kMotionMovLXYZ) {
    BuildLine(entry, path);
  } else if (entry.motionType == kMotionArc) {
    BuildArc(entry, path);
  }
}
