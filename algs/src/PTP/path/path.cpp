/*
 * Turns motion commands into path records and evaluates them over the path parameter u. getPath
 * dispatches to buildJoint, buildLine or buildArc. Each builder writes geometry into para slots
 * and then sets limit scales through storeScales. getPos, getTangent and getCurvature read those
 * same slots, so the slot layout the builders write and the evaluators read must stay in step. An
 * arc whose three points admit no usable circle is built as a line from start to end. fstPath and
 * secPath are the shared records.
 */
#include "algs/src/PTP/path/path.h"

#include <cmath>

#include "algs/src/PTP/path/path_vector.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/math/fast_trig.h"

PathInfo fstPath{};
PathInfo secPath{};

namespace ps = path_slot;
using path_vector::cross3;
using path_vector::dot3;
using path_vector::norm3;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A path that takes no time under its jerk limit is empty; its scales are
// then left as they were.
void storeScales(const double* scale, double jerkRatio, PathInfo& path) {
  // The negated comparison treats both zero and NaN as an empty path.
  if (!(jerkRatio > 0.0)) {
    path.extent = 0.0;
    return;
  }
  path.extent = 1.0;
  path.velScale = scale[0];
  path.accScale = scale[1];
  path.decScale = scale[2];
  path.jerkScale = scale[3];
}

// Joint move: each limit kind is governed by the joint that needs the most time
// under it (first wins a tie); only joints with a positive limit take part.
void buildJoint(const MotionCmd& cmd, PathInfo& path) {
  double change[4];
  for (int i = 0; i < 4; ++i) {
    change[i] = cmd.end[i] - cmd.start[i];
    path.para[ps::kJointStart + i] = cmd.start[i];
    path.para[ps::kJointChange + i] = change[i];
  }
  path.kind = kPathJoint;

  const double* limits[4] = {cmd.jointVel, cmd.jointAcc, cmd.jointDec, cmd.jointJerk};
  double scale[4];
  double jerkRatio = 0.0;
  for (int k = 0; k < 4; ++k) {
    int dominant = -1;
    double best = 0.0;
    for (int i = 0; i < 4; ++i) {
      if (!(limits[k][i] > 0.0)) continue;
      // |change/limit| measures the time the joint needs under this limit. For example, changes 10
      // and 40 with velocity limits 5 and 10 give ratios 2 and 4; joint 1 dominates and its scale
      // is 10/40 = 0.25.
      const double ratio = std::fabs(change[i] / limits[k][i]);
      if (dominant < 0 || ratio > best) {
        dominant = i;
        best = ratio;
      }
    }
    // A kind whose dominant joint does not move limits nothing that moves;
    // its scale stays 0 instead of an infinite quotient.
    scale[k] = (dominant >= 0 && best > 0.0) ? std::fabs(limits[k][dominant] / change[dominant]) : 0.0;
    // Only the jerk kind decides whether the path is empty.
    if (k == 3) jerkRatio = best;
  }
  storeScales(scale, jerkRatio, path);
}

// Cartesian scales: each limit kind is governed by the length or by the
// rotation change, whichever needs more time under its limit.
void setCartesianScales(const MotionCmd& cmd, double length, double deltaR, PathInfo& path) {
  double scale[4];
  double jerkRatio = 0.0;
  for (int k = 0; k < 4; ++k) {
    const double a = cmd.linear[k];
    const double b = cmd.rotation[k];
    const double linearRatio = a > 0.0 ? std::fabs(length / a) : 0.0;
    const double rotationRatio = b > 0.0 ? std::fabs(deltaR / b) : 0.0;
    // Ties go to the length. For example, length 100 with limit 50 gives ratio 2, and a rotation
    // of 90 with limit 30 gives ratio 3; the rotation dominates and the scale is 30/90.
    const bool rotationDominates = b > 0.0 && linearRatio < rotationRatio;
    if (rotationDominates) {
      // deltaR is nonzero here, because rotationRatio exceeds a ratio that is at least zero.
      scale[k] = std::fabs(b / deltaR);
    } else {
      // A zero length under a governing length limit would give 0/0 or 1/0.
      scale[k] = length > 0.0 ? std::fabs(a / length) : 0.0;
    }
    if (k == 3) jerkRatio = rotationDominates ? rotationRatio : linearRatio;
  }
  storeScales(scale, jerkRatio, path);
}

void buildLine(const MotionCmd& cmd, PathInfo& path) {
  double d[3] = {cmd.end[0] - cmd.start[0], cmd.end[1] - cmd.start[1], cmd.end[2] - cmd.start[2]};
  double length = norm3(d);
  for (int i = 0; i < 3; ++i) {
    path.para[ps::kLineStart + i] = cmd.start[i];
    // A move shorter than 1e-10 gets a zero direction, so getPos holds x, y and z at the start
    // while r still travels.
    path.para[ps::kLineDir + i] = length > 1e-10 ? d[i] / length : 0.0;
  }
  // This also turns a NaN length into zero.
  if (!(length > 1e-10)) length = 0.0;
  const double deltaR = cmd.end[3] - cmd.start[3];
  path.para[ps::kLineLength] = length;
  path.para[ps::kLineStartR] = cmd.start[3];
  path.para[ps::kLineEndR] = cmd.end[3];
  path.para[ps::kLineDeltaR] = deltaR;
  path.kind = kPathLine;
  setCartesianScales(cmd, length, deltaR, path);
}

void buildArc(const MotionCmd& cmd, PathInfo& path) {
  double start[3] = {cmd.start[0], cmd.start[1], cmd.start[2]};
  double middle[3] = {cmd.middle[0], cmd.middle[1], cmd.middle[2]};
  double end[3] = {cmd.end[0], cmd.end[1], cmd.end[2]};
  double centre[3];
  double U[3], V[3], W[3];
  // Collinear points become a straight line from start to end, and the middle point is ignored.
  if (calArcCenter(start, middle, end, centre) != 0) {
    buildLine(cmd, path);
    return;
  }
  calArcCoodinate(start, middle, end, centre, U, V, W);
  const double a[3] = {start[0] - centre[0], start[1] - centre[1], start[2] - centre[2]};
  const double radius = norm3(a);
  // Points so nearly in line that the frame cannot be formed are a line too.
  if (!(radius > 0.0) || !std::isfinite(radius) || !(norm3(W) > 0.0)) {
    buildLine(cmd, path);
    return;
  }
  const double e[3] = {end[0] - centre[0], end[1] - centre[1], end[2] - centre[2]};
  // The end point expressed in the U, V frame. s ≥ 0 keeps the angle within the first half turn
  // toward V; otherwise the sweep takes the reflex angle. For example, c = 0 and s = −1 give alpha
  // = π/2 and a sweep of 3π/2.
  const double c = dot3(e, U);
  const double s = dot3(e, V);
  const double h = std::sqrt(c * c + s * s);
  // An end point lying on the centre gives cosine 1 and a zero sweep.
  double cosine = h > 0.0 ? c / h : 1.0;
  // The clamp keeps acosQ inside its domain when rounding pushes the quotient past ±1.
  cosine = std::fmin(1.0, std::fmax(-1.0, cosine));
  const double alpha = acosQ(cosine);
  const double sweep = s >= 0.0 ? alpha : kTwoPi - alpha;
  const double length = sweep * radius;
  const double deltaR = cmd.end[3] - cmd.start[3];

  // A freshly built arc starts at angle zero; arcAngle adds this offset.
  path.para[ps::kArcBlendIn] = 0.0;
  for (int i = 0; i < 3; ++i) {
    path.para[ps::kArcCentre + i] = centre[i];
    path.para[ps::kArcU + i] = U[i];
    path.para[ps::kArcW + i] = W[i];
    path.para[ps::kArcV + i] = V[i];
  }
  path.para[ps::kArcRadius] = radius;
  path.para[ps::kArcLength] = length;
  path.para[ps::kArcStartR] = cmd.start[3];
  path.para[ps::kArcEndR] = cmd.end[3];
  path.para[ps::kArcDeltaR] = deltaR;
  path.kind = kPathArc;
  setCartesianScales(cmd, length, deltaR, path);
}

// Angle of an arc record at u, from U.
double arcAngle(const PathInfo& path, double u) {
  // Since length/radius equals the sweep, u from 0 to 1 maps to angles from 0 to the full sweep,
  // plus the offset.
  return path.para[ps::kArcBlendIn] + u * path.para[ps::kArcLength] / path.para[ps::kArcRadius];
}

}  // namespace

void getPath(MotionCmd cmd, PathInfo& path) {
  switch (cmd.kind) {
    case kPathNone:
      path.kind = kPathNone;
      path.extent = 0.0;
      return;
    case kPathJoint:
      buildJoint(cmd, path);
      return;
    case kPathLine:
      buildLine(cmd, path);
      return;
    case kPathArc:
      buildArc(cmd, path);
      return;
    default:
      KernelLog("unsupported type\r\n");
      path.extent = 0.0;
      return;
  }
}

void getPos(PathInfo path, double u, double* out) {
  const double* p = path.para;
  switch (path.kind) {
    case kPathJoint:
      for (int i = 0; i < 4; ++i) {
        // kJointOffset shifts u before the joint change is scaled.
        out[i] = p[ps::kJointStart + i] + (u + p[ps::kJointOffset]) * p[ps::kJointChange + i];
      }
      return;
    case kPathLine: {
      const double length = p[ps::kLineLength];
      // kLineBlendIn is a distance, converted to u units by dividing by the length. The shift
      // moves r as well as the position.
      const double shifted = u + (length != 0.0 ? p[ps::kLineBlendIn] / length : 0.0);
      for (int i = 0; i < 3; ++i) out[i] = p[ps::kLineStart + i] + length * shifted * p[ps::kLineDir + i];
      out[3] = p[ps::kLineStartR] + shifted * p[ps::kLineDeltaR];
      out[4] = 0.0;
      out[5] = 0.0;
      return;
    }
    case kPathArc: {
      const double radius = p[ps::kArcRadius];
      const double length = p[ps::kArcLength];
      const double phi = arcAngle(path, u);
      const double c = cosQ(phi);
      const double s = sinQ(phi);
      for (int i = 0; i < 3; ++i) {
        out[i] = p[ps::kArcCentre + i] + radius * c * p[ps::kArcU + i] + radius * s * p[ps::kArcV + i];
      }
      // An arc of zero length has nowhere to spread its rotation.
      const double share = length != 0.0 ? radius * phi / length : 0.0;
      out[3] = p[ps::kArcStartR] + share * p[ps::kArcDeltaR];
      out[4] = 0.0;
      out[5] = 0.0;
      return;
    }
    default:
      KernelLog("unsupported type\r\n");
      return;
  }
}

void getTangent(double u, double* out, PathInfo path) {
  const double* p = path.para;
  switch (path.kind) {
    case kPathJoint:
      for (int i = 0; i < 4; ++i) out[i] = p[ps::kJointChange + i];
      return;
    case kPathLine:
      for (int i = 0; i < 3; ++i) out[i] = p[ps::kLineLength] * p[ps::kLineDir + i];
      out[3] = p[ps::kLineDeltaR];
      out[4] = 0.0;
      out[5] = 0.0;
      return;
    case kPathArc: {
      const double phi = arcAngle(path, u);
      const double c = cosQ(phi);
      const double s = sinQ(phi);
      const double length = p[ps::kArcLength];
      // The derivative of r(cU + sV) is r·(dphi/du)·(cV − sU), and dphi/du = length/radius, which
      // leaves the factor length.
      for (int i = 0; i < 3; ++i) out[i] = length * (c * p[ps::kArcV + i] - s * p[ps::kArcU + i]);
      out[3] = p[ps::kArcDeltaR];
      out[4] = 0.0;
      out[5] = 0.0;
      return;
    }
    default:
      return;
  }
}

void getCurvature(double u, double* out, PathInfo path) {
  const double* p = path.para;
  switch (path.kind) {
    case kPathJoint:
      for (int i = 0; i < 4; ++i) out[i] = 0.0;
      return;
    case kPathLine:
      for (int i = 0; i < 6; ++i) out[i] = 0.0;
      return;
    case kPathArc: {
      const double phi = arcAngle(path, u);
      const double c = cosQ(phi);
      const double s = sinQ(phi);
      // The second derivative is −(length/radius)²·r·(cU + sV), which reduces to −length²/radius
      // times the unit vector.
      const double k = p[ps::kArcLength] * p[ps::kArcLength] / p[ps::kArcRadius];
      for (int i = 0; i < 3; ++i) out[i] = k * (-c * p[ps::kArcU + i] - s * p[ps::kArcV + i]);
      for (int i = 3; i < 6; ++i) out[i] = 0.0;
      return;
    }
    default:
      return;
  }
}

int calArcCenter(double* p1, double* p2, double* p3, double* centre) {
  const double a[3] = {p1[0] - p3[0], p1[1] - p3[1], p1[2] - p3[2]};
  const double b[3] = {p2[0] - p3[0], p2[1] - p3[1], p2[2] - p3[2]};
  double n[3];
  cross3(a, b, n);
  // Rows: the plane of the three points and the two bisector planes.
  const double m[3][3] = {{n[0], n[1], n[2]},
                          {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]},
                          {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]}};
  // The first row pins the centre to the plane n·x = n·p3. The other two rows make it equidistant
  // from p1 and p2, and from p2 and p3. The system is solved by Cramer's rule.
  const double rhs[3] = {dot3(n, p3), (dot3(p2, p2) - dot3(p1, p1)) / 2.0, (dot3(p3, p3) - dot3(p2, p2)) / 2.0};
  const double det = path_vector::det3(m);
  // Only an exactly zero determinant is rejected; nearly collinear points yield a huge centre,
  // which buildArc then has to screen.
  if (det == 0.0) return -1;
  for (int col = 0; col < 3; ++col) {
    double mc[3][3];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) mc[r][c] = c == col ? rhs[r] : m[r][c];
    }
    centre[col] = path_vector::det3(mc) / det;
  }
  return 0;
}

void calArcCoodinate(double* start, double* middle, double* end, double* centre, double* U, double* V,
                     double* W) {
  const double a[3] = {start[0] - centre[0], start[1] - centre[1], start[2] - centre[2]};
  const double radius = norm3(a);
  const double d1[3] = {middle[0] - start[0], middle[1] - start[1], middle[2] - start[2]};
  const double d2[3] = {end[0] - middle[0], end[1] - middle[1], end[2] - middle[2]};
  double w[3];
  // d1 × d2 orients the normal by the travel order. A zero cross product or a zero radius leaves W
  // or U as zero vectors instead of dividing by zero.
  cross3(d1, d2, w);
  const double wn = norm3(w);
  for (int i = 0; i < 3; ++i) {
    U[i] = radius > 0.0 ? a[i] / radius : 0.0;
    W[i] = wn > 0.0 ? w[i] / wn : 0.0;
  }
  // W × U completes a right-handed frame, so V is U turned a quarter turn in the direction of
  // travel.
  cross3(W, U, V);
}
