#include <array>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/moves/joint_limits.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"

// MovJ, MovL, JointMovJ, RelMovJ and RelMovL: coordinates first, options
// ("SpeedJ=50", "CP=30", ...) anywhere. The options, the CP ratio and a frame
// switched for the move are queued back right behind it.

namespace zelor::modules::rpcExecuteApis {

namespace {

struct InlineMove {
  const char* log;  // the move's line, with its values and mode name
  PTPMode mode;
  std::size_t coordinates;  // read; the others are sent as 0
  bool frames;              // the user and tool frames saved and put back
  bool jointLimits;         // ranges from the project's joint limits
};

constexpr InlineMove kMovJ{"[MovJ]:{},{},{},{}  method:{}", PTPMOVJXYZMode, 4, true, false};
constexpr InlineMove kMovL{"[MovL]:{},{},{},{}  method:{}", PTPMOVLXYZMode, 4, true, false};
constexpr InlineMove kJointMovJ{"[JointMovJ]:{},{},{},{}  method:{}", PTPMOVJANGLEMode, 4, false, true};
constexpr InlineMove kRelMovJ{"[RelMovJ]:{},{},{},{}  method:{}", PTPMOVJANGLEINCMode, 4, false, false};
constexpr InlineMove kRelMovL{"[RelMovL]:{},{},{},{}  method:{}", PTPMOVLXYZINCMode, 3, false, false};

void runInlineMove(const InlineMove& kind, const Args& args, std::string& reply) {
  logArgs(args);
  if (!isParamsCountOk(ArgCount::atLeast(kind.coordinates), args.size()).answer(reply)) {
    RPC_LOG_ERROR("The number of params is wrong: {}", reply);
    return;
  }
  if (!coordinatesAreNumbers(args, kind.coordinates).answer(reply)) return;

  tagPTPCmd move{};
  move.ptpMode = kind.mode;
  const std::array<CoordRange, 4> ranges =
      kind.jointLimits ? projectJointLimits() : std::array<CoordRange, 4>{kAnyPosition, kAnyPosition, kAnyPosition,
                                                                          kAnyPosition};
  if (!readCoordinates(args, kind.coordinates, ranges.data(), move).answer(reply)) return;
  const std::array<float, 4> position = positionOf(move);
  RPC_LOG_INFO(kind.log, position[0], position[1], position[2], position[3], modeName(kind.mode));

  (void)sendMoveOnRoad(args, kind.frames, [&] { return queueMove(move); }).answer(reply);
}

}  // namespace

void MoveCommands::MovJ(const Args& args, std::string& reply) { runInlineMove(kMovJ, args, reply); }
void MoveCommands::MovL(const Args& args, std::string& reply) { runInlineMove(kMovL, args, reply); }
void MoveCommands::JointMovJ(const Args& args, std::string& reply) { runInlineMove(kJointMovJ, args, reply); }
void MoveCommands::RelMovJ(const Args& args, std::string& reply) { runInlineMove(kRelMovJ, args, reply); }
void MoveCommands::RelMovL(const Args& args, std::string& reply) { runInlineMove(kRelMovL, args, reply); }

}  // namespace zelor::modules::rpcExecuteApis
