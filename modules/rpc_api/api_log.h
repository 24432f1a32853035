#pragma once

// Log lines of the remote command handlers: channel 15, their own texts.
#include <string>

#include "modules/module_log.h"
#include "modules/rpc_api/after_reply.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

#define RPC_LOG_INFO(...) MODULE_LOG(kInfo, __VA_ARGS__)
#define RPC_LOG_ERROR(...) MODULE_LOG(kError, __VA_ARGS__)
// The same line, written once the command's reply is sent (see AfterReply).
// The arguments are copied: none may point into the handler's own storage.
#define RPC_LOG_INFO_AFTER_REPLY(...)                                                                   \
  afterReply([=, func_ = __func__, line_ = __LINE__] {                                                  \
    ::spdlog::ombrel::basicLog(::module_log::kChannel, line_, func_, ::module_log::kInfo, __VA_ARGS__); \
  })

// The arguments as one line " arg[0]=... arg[1]=...", when there are any.
void logArgs(const Args& args);

}  // namespace zelor::modules::rpcExecuteApis
