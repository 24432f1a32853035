/*
 * Software-limit state machine: state 0 is inside the limits, 1 is beyond the positive limit and
 * -1 is beyond the negative one, and flags carry the matching bits. Entering a limit needs the
 * position to pass it by kLimitHysteresis, and leaving needs a return by the same margin, so noise
 * near a limit does not toggle the state.
 */
#include "tools/tramlet/limit_state.h"

namespace tramlet_detail {

void applyLimitRules(std::int32_t pos, std::int32_t limitPos, std::int32_t limitNeg, bool enabled,
                     std::int32_t& state, std::uint16_t& flags) {
  const std::int64_t p = pos;
  const auto clearBoth = [&flags] { flags = static_cast<std::uint16_t>(flags & ~(kFlagLimitPos | kFlagLimitNeg)); };
  bool testNegative = true;
  // From 0 or -1 the state can move straight to 1.
  if (state <= 0 && p > limitPos + kLimitHysteresis) {
    state = 1;
    flags |= kFlagLimitPos;
  } else if (state == -1) {
    if (p > limitNeg + kLimitHysteresis) {
      state = 0;
      clearBoth();
    }
    // While at -1, the negative entry test is skipped, so the flag is not set again.
    testNegative = false;
  } else if (state == 1 && p < limitPos - kLimitHysteresis) {
    state = 0;
    clearBoth();
  }
  if (testNegative && p < limitNeg - kLimitHysteresis) {
    state = -1;
    flags |= kFlagLimitNeg;
  }
  // Disabling clears the flags but keeps the state, so the flags return only on a later transition
  // into a limit.
  if (!enabled && state != 0) clearBoth();
}

}  // namespace tramlet_detail
