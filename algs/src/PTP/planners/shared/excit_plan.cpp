/*
 * Copies a packed excitation command's float values into the pre-deal entry's twelve-float
 * excitation block. Id 103's six values go in as three pairs, each followed by two zeros; id 104's
 * three values go into the first places.
 */
#include "algs/src/PTP/planners/shared/excit_plan.h"

#include <cstring>

void ExcitPreDeal(PackedBaseCmd* cmd, PreDealData* entry) {
  const tagExcitCmd record = cmd->body.excit.cmd;
  static_assert(sizeof record.params == 6 * sizeof(float) && sizeof entry->excit == 12 * sizeof(float));
  for (int pair = 0; pair < 3; ++pair) {
    std::memcpy(&entry->excit[4 * pair], &record.params[2 * pair], 2 * sizeof(float));
    // Pair p lands at places 4p and 4p+1, e.g. params 2 and 3 go to excit[4] and excit[5], and
    // excit[6] and excit[7] are zeroed.
    entry->excit[4 * pair + 2] = 0.0f;
    entry->excit[4 * pair + 3] = 0.0f;
  }
}

void ExcitZPreDeal(PackedBaseCmd* cmd, PreDealData* entry) {
  const tagExcitCmdZ record = cmd->body.excitZ.cmd;
  static_assert(sizeof record.params == 3 * sizeof(float));
  // Places 3 to 11 of the block are left as they were.
  std::memcpy(entry->excit, record.params, sizeof record.params);
}
