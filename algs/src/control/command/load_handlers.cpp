/*
 * Reads and writes the dynamics and payload parameters. A read replies the stored record. A write
 * first checks that the record is complete and that its float or double values are finite, and
 * only then replaces the stored one, so a refused write leaves the previous values in place. The
 * load and full-load writes sent queued also enqueue a parameter placeholder after the new values
 * are stored.
 */
#include "algs/src/control/command/load_handlers.h"

#include <cstddef>
#include <cstring>

#include "algs/src/common/kernel/dynamics_state.h"
#include "algs/src/common/kernel/packed_cmd_queue.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/control/command/command_params.h"

namespace {

constexpr std::uint32_t kRefused = 1;
// A payload at or below this counts as none.
constexpr double kNoPayload = 1e-5;

}  // namespace

// The layout of the 148 bytes belongs to the dynamics stage: copied whole.
std::uint32_t OnBasicDynamicParams(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  if (rw == 0) {
    ReplyRecord(gBasicDynamicParams, params, len);
    return 0;
  }
  // The record is taken into a local array first, so a cut-short request cannot partly overwrite
  // the stored parameters.
  float incoming[kBasicDynamicParamCount];
  const bool taken = TakeRecord(__func__, params, len, incoming);
  len = 0;
  if (!taken) return kRefused;
  std::memcpy(gBasicDynamicParams, incoming, sizeof gBasicDynamicParams);
  return 0;
}

std::uint32_t OnLoadParams(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  if (rw == 0) {
    ReplyRecord(LoadParams, params, len);
    return 0;
  }
  float mass = 0.0f;
  // The single mass float must be finite. A refusal replies length 0 and leaves LoadParams
  // unchanged.
  const bool taken = TakeRecord(__func__, params, len, mass) && FloatsFinite(__func__, &mass, 0, 1);
  len = 0;
  if (!taken) return kRefused;
  LoadParams = mass;
  CMD_LOG("Load params:%1.3f\r\n", static_cast<double>(mass));
  return 0;
}

// It takes any request, changes nothing and replies as it came.
std::uint32_t OnLoadSwitch(tagSysParams*, std::uint8_t, std::uint8_t*, std::uint32_t&, bool) { return 0; }

std::uint32_t OnLoadSet(tagSysParams* sysParams, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len,
                        bool isQueued) {
  CMD_LOG("Command OnLoadSet isQueued:%d\r\n", isQueued ? 1 : 0);
  if (rw == 0) {
    ReplyRecord(sysParams->loadParams, params, len);
    return 0;
  }
  _stLoadParams load;
  // The first two doubles of the load record must be finite before it is stored.
  const bool taken = TakeRecord(__func__, params, len, load) && DoublesFinite(__func__, &load, 0, 2);
  len = 0;
  if (!taken) return kRefused;
  sysParams->loadParams = load;
  // loadFlag is derived from the payload, so later move snapshots carry both together.
  sysParams->loadFlag = load.payload > kNoPayload ? 1 : 0;
  CMD_LOG("Command OnLoadSet:%1.3f %1.3f\r\n", load.payload, load.inertia);
  if (isQueued) EnqueueParamPlaceholder();
  return 0;
}

std::uint32_t OnLoadFullParamsSet(tagSysParams* sysParams, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len,
                                  bool isQueued) {
  CMD_LOG("Command OnLoadFullParamsSet isQueued:%d\r\n", isQueued ? 1 : 0);
  if (rw == 0) {
    ReplyRecord(sysParams->loadFullParams, params, len);
    return 0;
  }
  _stLoadFullParams full;
  const bool taken = TakeRecord(__func__, params, len, full) &&
                     DoublesFinite(__func__, &full, offsetof(_stLoadFullParams, weight), 2);
  len = 0;
  if (!taken) return kRefused;
  sysParams->loadFullParams = full;
  CMD_LOG("Command OnLoadFullParamsSet:%d, %1.3f %1.3f\r\n", full.index, full.weight, full.inertia);
  if (isQueued) EnqueueParamPlaceholder();
  return 0;
}
