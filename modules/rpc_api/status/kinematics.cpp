/*
 * Runs the kernel's forward and inverse kinematics for one point. The arguments are checked, then
 * the first four numbers go into a KinematicsPose together with the stored user and tool frames
 * picked by index. The packet is sent and must be answered by a reply of exactly the record's
 * size. Frames are reloaded before they are copied, so a frame saved just before the call is used.
 * solutionReply maps the kernel's result field to 0 or -1 and prints six values with six decimals.
 */
#include <cstring>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/checks/finite_number.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/status/status_commands.h"

// The kernel's forward and inverse kinematics of a point in the stored frames.

namespace zelor::modules::rpcExecuteApis {

namespace {

// Frame indices run from 0 to 9 inclusive.
constexpr int kFrameMax = 9;
constexpr std::size_t kResultCount = 6;

// The stored frame of the index into four floats; zero when it is not set.
bool putFrame(KernelParameters::FrameKind kind, int index, float* out) {
  tagCoordParamsFull frame{};
  if (!KernelParameters::frameOf(kind, index, frame)) return false;
  out[0] = frame.x;
  out[1] = frame.y;
  out[2] = frame.z;
  out[3] = frame.r;
  return true;
}

// The kernel's solution: failed when no reply came or one of another length
// (the pose then zero).
using Solution = Reply<KinematicsPose>;

// "0,{...}," when the kernel solved the point, "-1,{...}," otherwise; the
// values are zero when no record came.
std::string solutionReply(const Solution& got) {
  const bool ok = got && got->result == 0;
  float values[kResultCount] = {};
  // The record's first 24 bytes are taken as the six values; with no reply they stay zero, giving
  // "-1,{0.000000,...},".
  if (got) std::memcpy(values, &*got, sizeof values);
  return fmt::format("{},{{{:f},{:f},{:f},{:f},{:f},{:f}}},", ok ? 0 : -1, values[0], values[1], values[2], values[3],
                     values[4], values[5]);
}

constexpr std::size_t kSent = 4;

// Numbers at 0 .. numbers - 1 (the four sent finite as floats), user and
// tool indices (0 .. 9) right after. A type check of the list leaves its
// reply as written.
CommandResult checkPoint(const Args& args, std::size_t numbers, std::string& reply) {
  // The first `numbers` arguments must be numbers and the next two integers; answer() writes the
  // error text into reply, which keepReply then leaves as it is.
  if (!isDouble(args, 0, numbers).answer(reply) || !isInteger(args, numbers, numbers + 2).answer(reply)) {
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return CommandResult::keepReply();
  }
  std::string text;
  // Only the four sent values must fit a float: 1e39 is a finite double but not a float, so at
  // index 2 it gives kTypeErrorBase - 2.
  for (std::size_t i = 0; i < kSent; ++i) {
    if (!finiteAsFloat(args[i])) {
      const CommandResult type = CommandResult::error(kTypeErrorBase - static_cast<long>(i));
      (void)type.answer(text);
      RPC_LOG_ERROR("the type of params is wrong: {}", text);
      return type;
    }
  }
  // Positions are 1-based: with six numbers the user index is argument 7 and the tool index
  // argument 8; the tool is checked only if the user index passed.
  CommandResult range = isParamsRangeOk<int>(getInt(args[numbers]), 0, kFrameMax, numbers + 1);
  if (range) range = isParamsRangeOk<int>(getInt(args[numbers + 1]), 0, kFrameMax, numbers + 2);
  if (!range) {
    (void)range.answer(text);
    RPC_LOG_ERROR("the range of the params value is wrong: {}", text);
  }
  return range;
}

}  // namespace

void StatusCommands::PositiveSolution(const Args& args, std::string& reply) {
  logArgs(args);
  // Six numbers, then user and tool; numbers 4 and 5 are type-checked but never sent.
  if (!counted(args, ArgCount::exactly(8)).answer(reply)) return;
  constexpr std::size_t kNumbers = 6;
  if (!checkPoint(args, kNumbers, reply).answer(reply)) return;
  KinematicsPose request{};
  for (std::size_t i = 0; i < kSent; ++i) request.position[i] = static_cast<float>(getDouble(args[i]));
  RPC_LOG_INFO("interForwardCal......:{};{};{};{}", request.position[0], request.position[1], request.position[2],
               request.position[3]);
  const int user = getInt(args[kNumbers]);
  const int tool = getInt(args[kNumbers + 1]);
  KernelParameters::reloadFrames();
  RPC_LOG_INFO(" #### interForwardCal:tool index : {}", tool);
  RPC_LOG_INFO("interForwardCal:toolValue index : {}, isok: {}", tool,
               putFrame(KernelParameters::FrameKind::Tool, tool, request.tool));
  RPC_LOG_INFO("interForwardCal:user index : {}, isok: {}", user,
               putFrame(KernelParameters::FrameKind::User, user, request.user));
  const Solution got =
      rpcExecuteApis::request<KinematicsPose, Fit::kExact>(&PluginBase::alloc_GetPointForwardCal, &request);
  if (!got) RPC_LOG_INFO("alloc_GetPointForwardCal(&pose) error ,pack is nullptr");
  reply = solutionReply(got);
}

void StatusCommands::InverseSolution(const Args& args, std::string& reply) {
  logArgs(args);
  // More than seven arguments means six numbers, otherwise four. So 8 or 9 arguments give six
  // numbers, user, tool and an optional hand type, and 6 or 7 give four numbers with the same
  // tail. Five arguments fail the count check below.
  const std::size_t numbers = args.size() > 7 ? 6 : 4;
  if (!counted(args, ArgCount::between(numbers + 2, numbers + 3)).answer(reply)) return;
  if (!checkPoint(args, numbers, reply).answer(reply)) return;
  KinematicsPose request{};
  for (std::size_t i = 0; i < kSent; ++i) request.position[i] = static_cast<float>(getDouble(args[i]));
  const double extra0 = numbers == 6 ? getDouble(args[4]) : 0.0;
  const double extra1 = numbers == 6 ? getDouble(args[5]) : 0.0;
  RPC_LOG_INFO("interInverseCal......:{};{};{};{};{};{};", request.position[0], request.position[1],
               request.position[2], request.position[3], extra0, extra1);
  const int user = getInt(args[numbers]);
  const int tool = getInt(args[numbers + 1]);
  KernelParameters::reloadFrames();
  RPC_LOG_INFO(" #### interInverseCal:tool index : {}", tool);
  RPC_LOG_INFO("interInverseCal:tool index : {}, isok: {}", tool,
               putFrame(KernelParameters::FrameKind::Tool, tool, request.tool));
  RPC_LOG_INFO("interInverseCal:user index : {}, isok: {}", user,
               putFrame(KernelParameters::FrameKind::User, user, request.user));
  // The optional hand type is checked last, still before any packet is sent; 2 or 7 become 1,
  // while 0 and negatives become 0.
  if (args.size() == numbers + 3) {
    if (!isInteger(args, numbers + 2, numbers + 3).answer(reply)) {
      RPC_LOG_ERROR("the type of params is wrong: {}", reply);
      return;
    }
    request.handType = getInt(args[numbers + 2]) > 0 ? 1 : 0;
    request.usedefhandType = 0;
  } else {
    request.handType = 0;
    request.usedefhandType = 1;
  }
  const Solution got =
      rpcExecuteApis::request<KinematicsPose, Fit::kExact>(&PluginBase::alloc_GetPointInverseCal, &request);
  // -1 in this log stands for no reply.
  RPC_LOG_INFO("handType:{}, usedefhandType: {}, result:{}", request.handType, request.usedefhandType,
               got ? got->result : -1);
  reply = solutionReply(got);
}

}  // namespace zelor::modules::rpcExecuteApis
