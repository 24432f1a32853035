#pragma once

#include <sys/types.h>

#include <vector>

#include "lib/common/process/stop_by_name.h"

// The Lua interpreters of the controller, whichever road started them.

namespace zelor::modules::rpcExecuteApis {

// Ends every process named exactly "lua" (SIGTERM, SIGKILL after 2 s) and
// returns once all are gone, or one is left despite SIGKILL. Logged.
common::process::StopReport stopLuaInterpreters();

// The processes named exactly "lua".
std::vector<pid_t> luaInterpreters();

}  // namespace zelor::modules::rpcExecuteApis
