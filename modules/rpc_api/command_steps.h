#pragma once

// Small steps that handlers of every family take.

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/protocol/packet.h"
#include "modules/rpc_api/checks/arg_count.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// A packet that needs no answer beyond its arrival (request()): without
// one, logs failure; the result as it came ("-1,{},", with the reason).
// Every family's "send, and log when no reply came".
CommandResult sendOnly(const CommandResult& sent, const char* failure);

// Logs the refusal at error level and answers "-1,{},".
void refuse(std::string& reply, const std::string& text);

// The handlers' count check (isParamsCountOk) with its log line "the number
// of params is wrong: <reply>", logged under the calling handler's function
// and line; its error -20000.
CommandResult counted(const Args& args, const ArgCount& wanted,
                      std::source_location caller = std::source_location::current());

// Words of the status memory.
inline std::int32_t word(std::size_t offset) { return robotMap::instance().loadWord(offset); }
inline void setWord(std::size_t offset, std::int32_t value) { robotMap::instance().storeWord(offset, value); }

}  // namespace zelor::modules::rpcExecuteApis
