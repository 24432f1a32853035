// Planning a queued jump from where the previous queued move ends.
#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/planners/jump/jump_internal.h"
#include "algs/src/PTP/planners/jump/jump_planner.h"
#include "algs/src/common/kinematics/kinematics.h"

using namespace jump_plan;

void JUMPPreDeal(const PackedBaseCmd* cmd, PreDealData* entry) {
  const JumpCommand c = ReadJumpCommand(*cmd);
  entry->loadFlag = c.loadFlag;
  if (c.refSysFlag) {
    Fail(107);  // a jump cannot follow a conveyor
    return;
  }
  LookAheadJump p;
  if (!PrepareFromLookAhead(c, kPreDealRules, entry, &p)) return;
  const double* start = p.start;
  const double* target = p.target;
  const JointLimits& limits = p.limits;

  PlanStages(entry, c, RestStageRequest(entry, start, target, limits, limits));
}
