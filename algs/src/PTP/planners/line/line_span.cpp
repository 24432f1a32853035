/*
 * Computes the geometry of a straight line with a rotation. The translation length L (mm) and the
 * rotation dr (degrees) are joined into one path distance s = sqrt(L² + dr²), with shares L/s and
 * signed dr/s. For example L = 3 and dr = 4 give s = 5, lineLength 0.6 and lineDeltaR ±0.8.
 */
#include "algs/src/PTP/planners/line/line_span.h"

#include <cmath>

LineSpan LineSpanOf(const WCSPosition& origin, const WCSPosition& target) {
  LineSpan span{};
  span.d[0] = target.x - origin.x;
  span.d[1] = target.y - origin.y;
  span.d[2] = target.z - origin.z;
  span.L = std::sqrt(span.d[0] * span.d[0] + span.d[1] * span.d[1] + span.d[2] * span.d[2]);
  const double dr = target.r - origin.r;
  // No change in r (dr = 0) gives sign +1.
  span.sign = dr < 0.0 ? -1.0 : 1.0;
  span.dr = std::fabs(dr);
  return span;
}

bool LineIsEmpty(const LineSpan& span) { return span.L < 1e-5 && span.dr < 1e-5; }

void StoreLine(PreDealData* entry, const WCSPosition& origin, const JointTheta& startJoints, const LineSpan& span) {
  const double s = std::sqrt(span.dr * span.dr + span.L * span.L);
  entry->lineStart = origin;
  // A pure rotation gets a zero direction, which avoids dividing by a near-zero L.
  for (int i = 0; i < 3; ++i) entry->lineDir[i] = span.L < 1e-5 ? 0.0 : span.d[i] / span.L;
  // s is never zero here: callers store only non-empty lines, so L or dr is at least 1e-5.
  entry->lineLength = span.L / s;
  entry->lineDeltaR = span.sign * span.dr / s;
  entry->lineStartJoints[0] = startJoints.j1;
  entry->lineStartJoints[1] = startJoints.j2;
  entry->lineStartJoints[2] = startJoints.j3;
  entry->lineStartJoints[3] = startJoints.j4;
  entry->trajPlan.dist = s;
}

bool LineToPlan(PreDealData* entry, PreDealData* last, const CartCommand& c, const WCSPosition& origin,
                const WCSPosition& target, CartLimits* lim, LineSpan* span) {
  // The limits come first, and a failure leaves the span unset.
  if (!CartLimitsFrom(c, lim)) return false;
  *span = LineSpanOf(origin, target);
  if (LineIsEmpty(*span)) {
    entry->trajPlan.noMotion = 1;
    // The previous entry blends nothing into an empty line.
    if (last != nullptr) last->blendTime = 0.0;
    return false;
  }
  return true;
}
