#pragma once

// What the move commands share: a mode's name, the option record of one
// command, and the steps every move command runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/common/protocol/command_records.h"
#include "lib/common/protocol/packet.h"
#include "lib/common/protocol/ptp_mode.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"
#include "modules/rpc_api/steps/cp_setting.h"

namespace zelor::modules::rpcExecuteApis {

inline const char* modeName(std::uint8_t mode) { return mode < PTPModeStr.size() ? PTPModeStr[mode] : ""; }

// The inline options of one command ("SpeedJ=50", "User=1", ...).
#pragma pack(push, 1)
struct OptParams {
  std::uint8_t user;
  std::uint8_t tool;
  std::uint8_t userChanged;
  std::uint8_t toolChanged;
  std::uint8_t anyOption;
  tagPTPCommonParams cmParams;      // for this move
  tagPTPCommonParams lastCmParams;  // in force before it, put back after it
};
#pragma pack(pop)
static_assert(sizeof(OptParams) == 77);
static_assert(offsetof(OptParams, cmParams) == 5);

// The range a coordinate must lie in.
struct CoordRange {
  double min;
  double max;
};

inline constexpr CoordRange kAnyPosition{-1e10, 1e10};

// Positions 0 .. count - 1 must be numbers: the first that is not logs
// "The {} parameter contains a string" and gives error -3000<N>.
CommandResult coordinatesAreNumbers(const Args& args, std::size_t count);

// The values of positions 0 .. count - 1 (strtod) into x, y, z, r, the
// others 0; each must lie in its range (a NaN never does): error
// -(40000 + N) otherwise, the record then untouched.
CommandResult readCoordinates(const Args& args, std::size_t count, const CoordRange* ranges, tagPTPCmd& move);

// The continuous-path ratio of one move: a "CP=" value is read from the
// arguments, the kernel's ratio saved and the new one queued; the saved one
// is queued back by restore() (or when the object goes).
class MoveCp {
 public:
  // The reader's error, or failed ("-1,{},") when the kernel's ratio could
  // not be read (it could never be put back) or the new one could not be
  // queued; nothing is left to put back then.
  CommandResult apply(const Args& args);
  // Queues the saved ratio, once (see restoreStep for road).
  void restore(Loss& road);

 private:
  std::optional<CPSetting> cp_{std::in_place};
};

// x, y, z, r of the packed record, copied out.
std::array<float, 4> positionOf(const tagPTPCmd& move);

// Queues the move (id 84); failed when it got no reply.
CommandResult queueMove(const tagPTPCmd& move);

// Queues the common parameters (id 83); a missing reply logs failure and
// fails.
CommandResult queueCommonParams(tagPTPCommonParams params, const char* failure);

// The road of a move after its coordinates: under one command hold, room in
// the kernel's queue made sure of for every packet the road may queue, at
// the first of them ("-1,{}," and nothing queued when there is none), the
// user and tool frames
// read (when frames is set; "-1,{}," and nothing sent when a read gets no
// reply), the inline options over every argument, the CP ratio, the options
// queued, the move sent by send, then the options, CP and frames put back. A
// send that gets no reply answers "-1,{},"; what was changed for it is put
// back all the same, unless the kernel stopped answering (restoreStep). The
// result is the road's answer: ok leaves the reply as it stands.
CommandResult sendMoveOnRoad(const Args& args, bool frames, const std::function<CommandResult()>& send);

// One step that puts back what a move changed, sent into the room the move's
// road made sure of. road is the reason the road's last packet got no reply:
// while the kernel is not answering, or the command found no room (nothing
// of it was queued), the step is not sent at all, only logged. A failure is
// logged as "restore failed ..." and not tried again; its reason becomes the
// road's.
void restoreStep(const char* what, Loss& road, const std::function<CommandResult()>& step);

// The road's reason after a step: the step's own, or the road's as it was
// when the step failed before its packet left (nothing was exchanged).
inline Loss lossAfter(Loss road, const CommandResult& step) {
  return step || step.loss() != Loss::kNone ? step.loss() : road;
}

// Queued packets the road of an inline move may send, at most: the move,
// the frames put back, the options and their restore, a frame switched by
// each "User=" and "Tool=", and the CP ratio and its restore.
std::size_t roadPackets(const Args& args, bool frames);

}  // namespace zelor::modules::rpcExecuteApis
