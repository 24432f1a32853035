#include <cmath>
#include <cstring>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/checks/finite_number.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"

// Arc (through a point to an end point, with the options of a linear move)
// and Circle (full circles through two points, no options).

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr std::size_t kArcValues = 8;
// The kernel's circle planner counts the turns in an int.
constexpr double kMaxCircleCount = 2147483647.0;

// Positions first .. first + 7 as floats: each a number that is finite as a
// float, else the not-a-number error of its position.
bool readPoints(const Args& args, std::size_t first, float (&values)[kArcValues], std::string& reply) {
  for (std::size_t i = 0; i < kArcValues; ++i) {
    const std::size_t position = first + i;
    const std::optional<double> value = finiteAsFloat(args[position]);
    if (!value) {
      RPC_LOG_ERROR("The {} parameter contains a string", position + 1);
      reply = errorReply(kTypeErrorBase - static_cast<long>(position));
      return false;
    }
    values[i] = static_cast<float>(*value);
  }
  return true;
}

}  // namespace

void MoveCommands::Arc(const Args& args, std::string& reply) {
  logArgs(args);
  if (!isParamsCountOk(ArgCount::atLeast(kArcValues), args.size()).answer(reply)) {
    RPC_LOG_ERROR("The number of params is wrong: {}", reply);
    return;
  }
  if (!coordinatesAreNumbers(args, kArcValues).answer(reply)) return;
  float v[kArcValues];
  if (!readPoints(args, 0, v, reply)) return;
  tagARCCmd arc{};
  static_assert(sizeof arc == sizeof v);
  std::memcpy(&arc, v, sizeof arc);
  RPC_LOG_INFO("Arc:= {},{},{},{},{},{},{},{}", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);

  (void)sendMoveOnRoad(args, true, [&] {
    return sendOnly(request(&PluginBase::alloc_SetARCCmd, &arc, 1),
                    "alloc_SetARCCmd(&params, isQueue) error ,pack is nullptr");
  }).answer(reply);
}

void MoveCommands::Circle(const Args& args, std::string& reply) {
  logArgs(args);
  if (!isParamsCountOk(ArgCount::atLeast(kArcValues + 1), args.size()).answer(reply)) {
    RPC_LOG_ERROR("{} Missing parameter, please check the parameter!", __func__);
    return;
  }
  if (!coordinatesAreNumbers(args, kArcValues + 1).answer(reply)) return;
  const double count = getDouble(args[0]);
  // A count is a whole number of turns the kernel can take: a fraction would
  // be cut off, a count past its int refused by an alarm after the answer.
  if (!isParamsRangeOk<double>(count, 0.0, kMaxCircleCount, 1).answer(reply) || count != std::trunc(count)) {
    reply = errorReply(kRangeErrorBase - 1);
    RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
    return;
  }
  float v[kArcValues];
  if (!readPoints(args, 1, v, reply)) return;
  tagCircleCmd circle{};
  std::memcpy(&circle, v, sizeof v);
  const auto whole = static_cast<std::uint32_t>(std::trunc(count));
  circle.count = whole;
  RPC_LOG_INFO("Circle:= {},{},{},{},{},{},{},{},{},{},{},{},{},{}", whole, v[0], v[1], v[2], v[3], v[4],
               v[5], v[6], v[7], 0, 0, 0, 0, 0);
  const CommandResult queued = sendOnly(request(&PluginBase::alloc_SetCircleCmd, &circle, 1),
                                        "alloc_SetCircleCmd(&params, isQueue) error ,pack is nullptr");
  reply = queued ? kDoneReply : kFailedReply;
}

}  // namespace zelor::modules::rpcExecuteApis
