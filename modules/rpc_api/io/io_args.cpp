/*
 * Argument checks shared by the I/O commands. integerArgs applies the count rule and then the
 * integer rule, logRangeError logs a range result's reply text, and outputAddressCheck accepts the
 * two output address bands. Each returns its CommandResult so callers can chain them with early
 * returns.
 */
#include "modules/rpc_api/io/io_args.h"

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_steps.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr int kFirstLowOutput = 1;
constexpr int kLastLowOutput = 16;
constexpr int kFirstHighOutput = 100;
constexpr int kLastHighOutput = 1000;

}  // namespace

CommandResult integerArgs(const Args& args, std::size_t count) {
  logArgs(args);
  if (const CommandResult given = counted(args, ArgCount::exactly(count)); !given) return given;
  std::string reply;
  // The reply text is built only for the log; the caller answers with the returned result itself.
  if (const CommandResult type = isInteger(args); !type) {
    (void)type.answer(reply);
    RPC_LOG_ERROR("the type of params is wrong: {}", reply);
    return type;
  }
  return CommandResult::ok();
}

void logRangeError(const CommandResult& range) {
  std::string reply;
  (void)range.answer(reply);
  RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
}

CommandResult outputAddressCheck(int address, std::size_t position) {
  if ((address >= kFirstLowOutput && address <= kLastLowOutput) ||
      (address >= kFirstHighOutput && address <= kLastHighOutput)) {
    return CommandResult::ok();
  }
  // Addresses 17..99 fall between the bands and are refused. For example, address 50 at position 3
  // gives kRangeErrorBase - 3.
  const CommandResult range = CommandResult::error(kRangeErrorBase - static_cast<long>(position));
  logRangeError(range);
  return range;
}

}  // namespace zelor::modules::rpcExecuteApis
