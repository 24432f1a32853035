/*
 * Shared handler steps: logging a failed send, refusing with "-1,{},", and the argument-count
 * check. The count check logs under the calling handler's own name and line.
 */
#include "modules/rpc_api/command_steps.h"

#include <string_view>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"

namespace zelor::modules::rpcExecuteApis {

CommandResult sendOnly(const CommandResult& sent, const char* failure) {
  if (!sent) RPC_LOG_INFO("{}", failure);
  return sent;
}

void refuse(std::string& reply, const std::string& text) {
  RPC_LOG_ERROR("{}", text);
  reply = kFailedReply;
}

namespace {

// The function's own name, as __func__ gives it, out of the signature a
// source location gives: "GetPose" of "void ns::StatusCommands::GetPose(...)".
std::string bareName(std::string_view signature) {
  // "void ns::StatusCommands::GetPose(const Args&)" is cut at "(" and then after its last ':' or
  // space, giving "GetPose".
  signature = signature.substr(0, signature.find('('));
  const std::size_t at = signature.find_last_of(": ");
  return std::string(at == std::string_view::npos ? signature : signature.substr(at + 1));
}

}  // namespace

CommandResult counted(const Args& args, const ArgCount& wanted, std::source_location caller) {
  const CommandResult count = isParamsCountOk(wanted, args.size());
  // The error reply is written to a local string only for the log line.
  if (std::string reply; !count.answer(reply)) {
    // caller defaults to where counted was called, so the log points at the handler, not at this
    // file.
    const std::string func = bareName(caller.function_name());
    ::spdlog::ombrel::basicLog(::module_log::kChannel, static_cast<int>(caller.line()), func.c_str(),
                               ::module_log::kError, "the number of params is wrong: {}", reply);
  }
  return count;
}

}  // namespace zelor::modules::rpcExecuteApis
