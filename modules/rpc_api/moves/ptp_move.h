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
#include "modules/rpc_api/checks/cp_setting.h"
#include "modules/rpc_api/command_args.h"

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
// "The {} parameter contains a string" and sets "-3000<N>,{},".
bool coordinatesAreNumbers(const Args& args, std::size_t count, std::string& reply);

// The values of positions 0 .. count - 1 (strtod) into x, y, z, r, the
// others 0; each must lie in its range (a NaN never does): -(40000 + N)
// otherwise, the record then untouched.
bool readCoordinates(const Args& args, std::size_t count, const CoordRange* ranges, tagPTPCmd& move,
                     std::string& reply);

// The continuous-path ratio of one move: a "CP=" value is read from the
// arguments, the kernel's ratio saved and the new one queued; the saved one
// is queued back by restore() (or when the object goes).
class MoveCp {
 public:
  // False with the reader's error reply, or "-1,{}," when the kernel's ratio
  // could not be read (it could never be put back) or the new one could not
  // be queued; nothing is left to put back then.
  bool apply(const Args& args, std::string& reply);
  // Queues the saved ratio, once (a failure retried once).
  void restore();

 private:
  std::optional<CPSetting> cp_{std::in_place};
};

// x, y, z, r of the packed record, copied out.
std::array<float, 4> positionOf(const tagPTPCmd& move);

// Queues the move (id 84); false when it got no reply.
bool queueMove(const tagPTPCmd& move);

// Queues the common parameters (id 83); a missing reply logs failure and
// gives false.
bool queueCommonParams(tagPTPCommonParams params, const char* failure);

// The road of a move after its coordinates: under one command hold, room in
// the kernel's queue made sure of for every packet the road may queue, at
// the first of them ("-1,{}," and nothing queued when there is none), the
// user and tool frames
// read (when frames is set; "-1,{}," and nothing sent when a read gets no
// reply), the inline options over every argument, the CP ratio, the options
// queued, the move sent by send, then the options, CP and frames put back. A
// send that gets no reply answers "-1,{},"; what was changed for it is put
// back all the same, unless the kernel stopped answering (restoreStep).
void sendMoveOnRoad(const Args& args, bool frames, tagPTPCmd& move, const std::function<bool()>& send,
                    std::string& reply);

// Parameter bytes of a reply packet.
inline std::size_t replyParamBytes(const Packet* packet) {
  return packet->paramBytes() > 0 ? static_cast<std::size_t>(packet->paramBytes()) : 0u;
}

// Frees the packet; false (with failure logged) when there is none.
bool packetArrived(Packet* packet, const char* failure);

// One step that puts back what a move changed, sent into the room the move's
// road made sure of. A failure is logged as "restore failed ..." and not
// tried again; while the last exchange failed (the kernel is not answering)
// or the command found no room (nothing of it was queued) the step is not
// sent at all, only logged.
void restoreStep(const char* what, const std::function<bool()>& step);

// Queued packets the road of an inline move may send, at most: the move,
// the frames put back, the options and their restore, a frame switched by
// each "User=" and "Tool=", and the CP ratio and its restore.
std::size_t roadPackets(const Args& args, bool frames);

}  // namespace zelor::modules::rpcExecuteApis
