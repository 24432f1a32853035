#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/checks/finite_number.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"

// MovJIO and MovLIO: a joint or linear move that switches outputs when it has
// covered a ratio or a distance of its path: X, Y, Z, R, then groups of type,
// ratio or distance, output index and level, then the inline options.

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr std::size_t kCoordinates = 4;
constexpr std::size_t kGroupSize = 4;
constexpr std::size_t kMaxGroups = 8;
constexpr long kMaxRatio = 100;
constexpr long kMaxOutput = 1000;

// An integer (isIntegerText) within long.
bool wholeNumber(const std::string& text, long& value) {
  if (!isIntegerText(text)) return false;
  errno = 0;
  value = std::strtol(text.c_str(), nullptr, 10);
  return errno == 0;
}

bool notAnInteger(std::size_t position, std::string& reply) {
  RPC_LOG_ERROR("The {} parameter contains a string", position + 1);
  reply = errorReply(kTypeErrorBase - static_cast<long>(position));
  return false;
}

// The group at position j into output; false with its error reply.
bool readGroup(const Args& args, std::size_t j, tagParallelOutputCmd& output, std::string& reply) {
  long type = 0;
  if (!wholeNumber(args[j], type)) return notAnInteger(j, reply);
  if (type != 0 && type != 1) {
    RPC_LOG_ERROR("[{}] args[{}] type: {} error 1/0 ", __func__, j, type);
    reply = errorReply(kRangeErrorBase - static_cast<long>(j));
    return false;
  }
  output.type = static_cast<std::uint8_t>(type);
  const std::optional<double> value = finiteAsDouble(args[j + 1]);
  if (!isDouble(Args{args[j + 1]}).isOk() || !value) return notAnInteger(j + 1, reply);
  if (type == 0) {
    // The record holds a whole percent: 35.5 is no 35.
    if (!(*value >= 0.0 && *value <= kMaxRatio) || *value != std::trunc(*value)) {
      RPC_LOG_ERROR("[{}] args[{}] ratio: {} error [0,100] ", __func__, j + 1, *value);
      reply = errorReply(kRangeErrorBase - static_cast<long>(j + 1));
      return false;
    }
    output.ratio = static_cast<std::uint8_t>(*value);
  } else {
    output.distance = *value;
  }
  long address = 0;
  if (!wholeNumber(args[j + 2], address)) return notAnInteger(j + 2, reply);
  // A negative index would wrap to another output.
  if (address < 0 || address > kMaxOutput) {
    RPC_LOG_ERROR("[{}] args[{}] addr: {} error [1,1000) ", __func__, j + 2, address);
    reply = errorReply(kRangeErrorBase - static_cast<long>(j + 2));
    return false;
  }
  output.address = static_cast<std::uint16_t>(address);
  long level = 0;
  if (!wholeNumber(args[j + 3], level)) return notAnInteger(j + 3, reply);
  // The record holds a byte: 257 would be level 1.
  if (level < 0 || level > UCHAR_MAX) {
    reply = errorReply(kRangeErrorBase - static_cast<long>(j + 3));
    RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
    return false;
  }
  output.level = static_cast<std::uint8_t>(level);
  return true;
}

}  // namespace

void MoveCommands::MovJIO(const Args& args, std::string& reply) { basicMovIO(args, reply, PTPMOVJXYZMode); }

void MoveCommands::MovLIO(const Args& args, std::string& reply) {
  std::string joined;
  for (const std::string& arg : args) joined += (joined.empty() ? "" : ",") + arg;
  std::printf("args.size:%zu\ntemp:%s\n", args.size(), joined.c_str());
  basicMovIO(args, reply, PTPMOVLXYZMode);
}

void MoveCommands::basicMovIO(const Args& args, std::string& reply, std::uint8_t mode) {
  logArgs(args);
  if (!isParamsCountOk(ArgCount::atLeast(kCoordinates + kGroupSize), args.size()).answer(reply)) {
    RPC_LOG_ERROR("{} Missing parameter, please check the parameter!", __func__);
    return;
  }
  if (!coordinatesAreNumbers(args, kCoordinates).answer(reply)) return;
  float position[kCoordinates];
  for (std::size_t i = 0; i < kCoordinates; ++i) {
    const std::optional<double> value = finiteAsFloat(args[i]);
    if (!value) {
      notAnInteger(i, reply);
      return;
    }
    position[i] = static_cast<float>(*value);
  }
  tagPTPCmd move{};
  move.ptpMode = mode;
  // The record is packed: its floats are copied, never referenced.
  std::memcpy(reinterpret_cast<unsigned char*>(&move) + offsetof(tagPTPCmd, x), position, sizeof position);

  const std::size_t groups = std::min((args.size() - kCoordinates) / kGroupSize, kMaxGroups);
  tagParallelOutputCmd outputs[kMaxGroups];
  std::memset(outputs, 0, sizeof outputs);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t j = kCoordinates + g * kGroupSize;
    // Cannot fail while groups is cut from the count above; it guards the
    // reads of readGroup should that change.
    if (!isParamsCountOk(ArgCount::atLeast(j + kGroupSize), args.size()).answer(reply)) {
      RPC_LOG_ERROR("index {} larger than max {} ", j + kGroupSize - 1, args.size());
      return;
    }
    if (!readGroup(args, j, outputs[g], reply)) return;
  }
  RPC_LOG_INFO("[{}]:{},{},{},{}  method:{} outputs:{}", __func__, position[0], position[1], position[2],
               position[3], modeName(mode), groups);

  (void)sendMoveOnRoad(args, true, [&] {
    return sendOnly(request(&PluginBase::alloc_SetPTPPOCmd, &move, outputs, static_cast<int>(groups), true),
                    "alloc_SetPTPPOCmd(&params, ioParams, cnt, 1) error ,pack is nullptr");
  }).answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
