/*
 * Plans the speed profile of one line or arc over a single combined distance, in which translation
 * and rotation each take a share. Limits come either from the dynamic callback or from the
 * Cartesian limits scaled by those shares, and may be halved for a blending move. TrajPlan then
 * turns the limits into the profile's times. Its acceleration time sets this move's blend time and
 * can lower the previous move's.
 */
#include "algs/src/PTP/planners/cart/cart_profile.h"

#include <algorithm>
#include <cmath>

#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/common/kernel/kernel_state.h"

namespace {

void staticLimits(TrajPlanData* plan, double L, double dr, double eps, const CartLimits& lim) {
  const bool moves = L >= eps;
  const bool turns = dr >= eps;
  if (moves && turns) {
    // With L = 3 and dr = 4, dist = 5, so shareL = 0.6 and shareR = 0.8. A path speed of vL / 0.6
    // moves the translation at exactly vL, and the smaller of the two bounds keeps both components
    // within their limits.
    const double shareL = L / plan->dist;
    const double shareR = dr / plan->dist;
    plan->vMax = std::min(lim.vL / shareL, std::fabs(lim.vR / shareR));
    plan->aMax = std::min(lim.aL / shareL, std::fabs(lim.aR / shareR));
    plan->jerk = std::min(lim.jL / shareL, std::fabs(lim.jR / shareR));
  } else if (moves) {
    plan->vMax = lim.vL;
    plan->aMax = lim.aL;
    plan->jerk = lim.jL;
  } else {
    plan->vMax = lim.vR;
    plan->aMax = lim.aR;
    plan->jerk = lim.jR;
  }
}

}  // namespace

void PlanCartProfile(PreDealData* entry, PreDealData* last, const CartCommand& c, double L, double dr,
                     const CartLimits& lim, const CartPlanRules& rules, CartDynOpt dynOpt) {
  TrajPlanData* plan = &entry->trajPlan;
  plan->dist = std::sqrt(dr * dr + L * L);
  plan->vStart = rules.vStart;
  plan->vEnd = 0.0;
  plan->period = gPeriodTime;

  // The dynamic path needs the global switch on and a callback present; otherwise the static
  // limits apply even while gDynamicOptimal is set.
  const bool dynamic = gDynamicOptimal != 0 && dynOpt != nullptr;
  if (dynamic) {
    dynOpt(entry, lim, c);
  } else {
    staticLimits(plan, L, dr, rules.eps, lim);
    const bool mayBlend = (last != nullptr && last->blendTime > 1e-5) || entry->transition >= 1;
    if (rules.mayHalve && mayBlend) {
      plan->aMax *= 0.5;
      plan->jerk *= 0.5;
    }
    // Deceleration is set equal to acceleration only here; the dynamic callback sets its own
    // aMaxDec.
    plan->aMaxDec = plan->aMax;
  }
  TrajPlan(plan);

  if (gUsingTrueMotion == 0) {
    // The transition is a percentage of the acceleration time: transition 50 with tAcc 0.2 s gives
    // a 0.1 s blend.
    const double accTime = dynamic && !rules.stopReplan ? std::min(plan->tAcc, plan->tDec) : plan->tAcc;
    entry->blendTime = entry->transition * accTime / 100.0;
    // The previous blend cannot outlast this move's acceleration phase.
    if (rules.lowerLast && last != nullptr && last->blendTime > plan->tAcc) last->blendTime = plan->tAcc;
  } else if (!rules.stopReplan) {
    // With stopReplan the existing blend time is kept as it stands.
    entry->blendTime = 0.0;
  }
  entry->baseJerk = plan->jerk;
  entry->pathJerk = plan->jerk;
  plan->noMotion = 0;
}
