#include <set>

#include "modules/exchange/command_lock.h"
#include "modules/exchange/queue_room.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/checks/option_args.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/steps/ptp_common_set_back.h"
#include "utils/json/project_records.h"

// RelJointMovJ, RelMovJUser and RelMovLUser: six offsets (the first four
// used), the user index for the two User commands, then key=integer options.

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr std::size_t kOffsets = 4;
constexpr std::uint8_t kUserPosition = 6;

struct KeyedMove {
  PTPMode mode;
  bool userFrame;            // the user index at position 6, its frame selected at once
  std::uint8_t optionsFrom;  // first position of the keyed options
  const char* allowed[4];    // keys the command takes (null-padded)
};

constexpr KeyedMove kRelJointMovJ{PTPMOVJANGLEINCMode, false, 6, {"SpeedJ", "AccJ", "CP", nullptr}};
constexpr KeyedMove kRelMovJUser{PTPMOVJXYZINCMode, true, 7, {"SpeedJ", "AccJ", "Tool", "CP"}};
constexpr KeyedMove kRelMovLUser{PTPMOVLXYZINCMode, true, 7, {"SpeedL", "AccL", "Tool", "CP"}};

// The user index: an integer, 0 .. 9. To the frame loader -1 means "leave
// the frame", which would run the move in whatever frame is current, and a
// non-number would read as frame 0.
bool userIndexOf(const std::string& text, int& index) {
  if (!isIntegerText(text)) return false;
  index = getInt(text);
  return index >= 0 && index < kFrameCount;
}

CommandResult keyedMove(const KeyedMove& kind, const Args& args) {
  logArgs(args);
  if (const CommandResult count = isParamsCountOk(ArgCount::atLeast(kOffsets), args.size()); !count) {
    RPC_LOG_ERROR("index {} larger than max {} ", args.size(), args.size());
    return count;
  }
  if (kind.userFrame) {
    if (const CommandResult numbers = coordinatesAreNumbers(args, kOffsets); !numbers) return numbers;
  }
  const CoordRange ranges[kOffsets] = {kAnyPosition, kAnyPosition, kAnyPosition, kAnyPosition};
  tagPTPCmd move{};
  move.ptpMode = kind.mode;
  // The User commands send nothing before their offsets are checked whole.
  if (kind.userFrame) {
    if (const CommandResult read = readCoordinates(args, kOffsets, ranges, move); !read) return read;
  }

  int user = -1;
  if (kind.userFrame) {
    if (const CommandResult count = isParamsCountOk(ArgCount::atLeast(kUserPosition + 1), args.size()); !count) {
      RPC_LOG_ERROR("index {} larger than max {} ", kUserPosition, args.size());
      return count;
    }
    if (!userIndexOf(args[kUserPosition], user)) {
      RPC_LOG_INFO("user[{}] has not been set yet", args[kUserPosition]);
      return CommandResult::error(kOptionErrorBase - kUserPosition);
    }
  }

  OptionMap options;
  // An option without "=" or with a value that is not an integer stops the
  // move before anything is sent.
  if (const CommandResult read = OptionArgs::Vector2Map(args, options, kind.optionsFrom); !read) return read;
  // The temporary settings, the move and their restore stay together.
  const interface::CommandHold hold;
  const bool applied = !options.empty();
  // Queued: the settings and their restore, the CP ratio and its restore,
  // the move; the frames are selected at once.
  bool cpGiven = false;
  for (const std::string& arg : args) cpGiven = cpGiven || arg.find("CP=") != std::string::npos;
  const interface::QueueReservation room(1 + (applied ? 2 : 0) + (cpGiven ? 2 : 0));
  PTPCommonSetBack params;
  if (applied) {
    std::set<std::string> allowed;
    for (const char* key : kind.allowed) {
      if (key != nullptr) allowed.insert(key);
    }
    if (const CommandResult set = params.set(options, allowed); !set) return set;
  }
  // Why the road's last packet got no reply (see restoreStep).
  Loss road = Loss::kNone;
  MoveCp cp;
  // A refused move leaves none of its temporary settings in force.
  const auto refusedWith = [&](const CommandResult& refusal) {
    road = lossAfter(road, refusal);
    if (applied) restoreStep("common params", road, [&] { return params.back(); });
    cp.restore(road);
    return refusal;
  };
  if (!kind.userFrame) {
    if (const CommandResult numbers = coordinatesAreNumbers(args, kOffsets); !numbers) return refusedWith(numbers);
    if (const CommandResult read = readCoordinates(args, kOffsets, ranges, move); !read) return refusedWith(read);
  }
  if (const CommandResult applied = cp.apply(args); !applied) return refusedWith(applied);
  if (kind.userFrame) {
    if (const CommandResult loaded = KernelParameters::LoadSetUserTool(user, -1, kUserPosition); !loaded) {
      return refusedWith(loaded);
    }
  }
  const CommandResult queued = queueMove(move);
  const std::array<float, 4> position = positionOf(move);
  RPC_LOG_INFO("{},{},{},{} method:{}", position[0], position[1], position[2], position[3], modeName(kind.mode));
  road = lossAfter(road, queued);
  if (applied) restoreStep("common params", road, [&] { return params.back(); });
  cp.restore(road);
  return queued ? CommandResult::done() : CommandResult::failed();
}

}  // namespace

void MoveCommands::RelJointMovJ(const Args& args, std::string& reply) {
  (void)keyedMove(kRelJointMovJ, args).answer(reply);
}
void MoveCommands::RelMovJUser(const Args& args, std::string& reply) { (void)keyedMove(kRelMovJUser, args).answer(reply); }
void MoveCommands::RelMovLUser(const Args& args, std::string& reply) { (void)keyedMove(kRelMovLUser, args).answer(reply); }

}  // namespace zelor::modules::rpcExecuteApis
