/*
 * Sets controller digital outputs, either one at a time or as a group, queued or at once. The four
 * single-output commands are wrappers: setOutput and setToolOutput check two integer arguments and
 * their ranges, then pass one address/level pair to sendOutput. The queued flag picks the packet's
 * third argument. DOGroup checks for an even argument count, validates each pair into a
 * Group_IO_DO, and sends them in one request.
 */
#include <cstdint>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/io/io_args.h"
#include "modules/rpc_api/io/io_commands.h"

// DO, DOExecute, ToolDO, ToolDOExecute, DOGroup. An output packet that gets
// no reply answers "-1,{},": the output was never set.

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr int kFirstTool = 1;
constexpr int kLastTool = 4;
// Tool output n is output address n + 16.
constexpr int kToolAddressOffset = 16;
constexpr std::size_t kMinGroupArgs = 2;
constexpr std::size_t kMaxGroupArgs = 64;

// Levels are 0 or 1; a failure carries the range error of the given 1-based argument position.
CommandResult levelCheck(int level, std::size_t position) {
  const CommandResult range = isParamsRangeOk<int>(level, 0, 1, position);
  if (!range) logRangeError(range);
  return range;
}

CommandResult sendOutput(std::uint32_t address, int level, bool queued) {
  tagIO_DO param{};
  param.address = address;
  param.level = static_cast<std::uint8_t>(level);
  // The third argument is 1 for a queued output and 0 for one set at once.
  const CommandResult sent = request(&PluginBase::alloc_SetIODO, &param, queued ? 1 : 0);
  if (!sent) {
    RPC_LOG_ERROR("{}", queued ? "alloc_SetIODO(&param, true) error ,pack is nullptr"
                               : "alloc_SetIODO(&param, false) error ,pack is nullptr");
  }
  return sent;
}

CommandResult setOutput(const Args& args, bool queued) {
  if (const CommandResult given = integerArgs(args, 2); !given) return given;
  const int address = getInt(args[0]);
  const int level = getInt(args[1]);
  // The address is checked before the level, so a bad address reports position 1 even if the level
  // is also out of range.
  if (const CommandResult range = outputAddressCheck(address, 1); !range) return range;
  if (const CommandResult range = levelCheck(level, 2); !range) return range;
  return sendOutput(static_cast<std::uint32_t>(address), level, queued);
}

CommandResult setToolOutput(const Args& args, bool queued) {
  if (const CommandResult given = integerArgs(args, 2); !given) return given;
  const int tool = getInt(args[0]);
  const int level = getInt(args[1]);
  if (const CommandResult range = isParamsRangeOk<int>(tool, kFirstTool, kLastTool, 1); !range) {
    logRangeError(range);
    return range;
  }
  if (const CommandResult range = levelCheck(level, 2); !range) return range;
  // For example, tool 2 goes out as address 18.
  return sendOutput(static_cast<std::uint32_t>(tool + kToolAddressOffset), level, queued);
}

}  // namespace

void IoCommands::DO(const Args& args, std::string& reply) { setOutput(args, true).answer(reply); }

void IoCommands::DOExecute(const Args& args, std::string& reply) { setOutput(args, false).answer(reply); }

void IoCommands::ToolDO(const Args& args, std::string& reply) { setToolOutput(args, true).answer(reply); }

void IoCommands::ToolDOExecute(const Args& args, std::string& reply) { setToolOutput(args, false).answer(reply); }

void IoCommands::DOGroup(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::evenBetween(kMinGroupArgs, kMaxGroupArgs)).answer(reply)) return;
  if (!isInteger(args).answer(reply)) {
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return;
  }
  Group_IO_DO group{};
  // Arguments come in address/level pairs: 6 arguments make 3 outputs, and the 64-argument limit
  // allows at most 32.
  group.count = static_cast<std::uint32_t>(args.size() / 2);
  CommandResult result = CommandResult::ok();
  // The loop ends at the first bad pair; pair k reports position 2k+1 for its address or 2k+2 for
  // its level, so k = 1 reports 3 or 4.
  for (std::size_t k = 0; result && k < group.count; ++k) {
    const int address = getInt(args[2 * k]);
    const int level = getInt(args[2 * k + 1]);
    result = outputAddressCheck(address, 2 * k + 1);
    if (result) result = levelCheck(level, 2 * k + 2);
    // A pair is stored even when its check failed; the request is then skipped, so nothing is
    // sent.
    group.DO[k].address = static_cast<std::uint32_t>(address);
    group.DO[k].level = static_cast<std::uint8_t>(level);
  }
  if (result) {
    // A group is always sent with 0, at once, whichever command path leads here.
    result = request(&PluginBase::alloc_SetMulIODO, &group, 0);
    if (!result) RPC_LOG_ERROR("{}", "alloc_SetMulIODO(&GDO, false) error ,pack is nullptr");
  }
  result.answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
