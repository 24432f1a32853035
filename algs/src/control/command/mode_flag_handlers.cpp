/*
 * Reads and writes four one-byte kernel flags through one shared routine. A read replies the
 * stored byte with length 1. A write stores the request's first byte and replies length 0, or is
 * refused when no byte was taken.
 */
#include "algs/src/control/command/mode_flag_handlers.h"

#include "algs/src/common/kernel/dynamics_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/control/command/command_params.h"

namespace {

constexpr std::uint32_t kRefused = 1;

// `stored` refers to the kernel global itself, so a write takes effect at once.
std::uint32_t flag(const char* handler, std::uint8_t& stored, std::uint8_t rw, std::uint8_t* params,
                   std::uint32_t& len) {
  if (rw == 0) {
    params[0] = stored;
    len = 1;
    return 0;
  }
  std::uint8_t value = 0;
  const bool taken = TakeRecord(handler, params, len, value);
  // Length 0 is replied on refusal as well as on success.
  len = 0;
  if (!taken) return kRefused;
  stored = value;
  return 0;
}

}  // namespace

std::uint32_t OnSafeGuardStatus(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  return flag(__func__, gSafeGuardStop, rw, params, len);
}

std::uint32_t OnSafeModeEnabled(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  return flag(__func__, gSafeMode, rw, params, len);
}

std::uint32_t OnFeedforward(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  return flag(__func__, gFeedForwardMode, rw, params, len);
}

std::uint32_t OnExcitMode(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  return flag(__func__, gExcitMode, rw, params, len);
}
