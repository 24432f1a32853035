#pragma once

#include "algs/src/PTP/pipeline/pre_deal_data.h"
#include "algs/src/PTP/planners/cart/cart_command.h"

// The translation and rotation of a line from origin to target.
struct LineSpan {
  double d[3];  // target - origin
  double L;     // |d|
  double dr;    // |target r - origin r|
  double sign;  // +1, or -1 when r decreases
};

LineSpan LineSpanOf(const WCSPosition& origin, const WCSPosition& target);
// Below 1e-5 in both: a line of no length, finished without an alarm.
bool LineIsEmpty(const LineSpan& span);

// The limits and span of a line to plan: false, with nothing to plan, when
// the limits cannot be taken or the line is empty (then the entry is marked
// without motion and the previous entry blends nothing into it).
bool LineToPlan(PreDealData* entry, PreDealData* last, const CartCommand& c, const WCSPosition& origin,
                const WCSPosition& target, CartLimits* lim, LineSpan* span);

// The line's geometry in the entry (after its profile's distance is known):
// start, unit direction (zero for a pure rotation), translation share and
// signed rotation share.
void StoreLine(PreDealData* entry, const WCSPosition& origin, const JointTheta& startJoints, const LineSpan& span);

// The torque-limited limits of the entry's line (gDynamicOptimal).
void LineDynOpt(PreDealData* entry, const CartLimits& lim, const CartCommand& c);
