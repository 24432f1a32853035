/*
 * Resets a profile's per-run fields and installs an entry's load into gLoad and gLoadFullParams
 * from the entry's raw planner words.
 */
#include "algs/src/PTP/planners/shared/run_state.h"

#include <cstdint>
#include <cstring>

#include "algs/src/PTP/pipeline/pre_deal_data.h"
#include "algs/src/common/kernel/motion_state.h"

void ClearRunState(TrajPlanData* plan) {
  plan->vCurrent = 0.0;
  plan->sPrev = 0.0;
  plan->variableSpeed = 0;
}

void TakeEntryLoad(const PreDealData& entry) {
  // The planner words must hold exactly the load record followed by the full-load record, so the
  // two copies below cover them without a gap.
  static_assert(sizeof(gLoad) + sizeof(gLoadFullParams) == sizeof entry.plannerWords);
  const auto* words = reinterpret_cast<const std::uint8_t*>(entry.plannerWords);
  if (entry.loadFlag != 0) {
    std::memcpy(&gLoad, words, sizeof gLoad);
  } else {
    gLoad = {};
  }
  // The full-load record is taken whatever the load flag says.
  std::memcpy(&gLoadFullParams, words + sizeof gLoad, sizeof gLoadFullParams);
}
