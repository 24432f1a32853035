#pragma once

#include <sys/types.h>

#include <vector>

#include "lib/common/process/start_stop_order.h"
#include "lib/common/process/stop_by_name.h"

// The Lua interpreters of the controller, whichever road started them.

namespace zelor::modules::rpcExecuteApis {

// A stop of the robot program, under way for the object's life: from its
// creation no start of any road begins or hands its line to the shell, and
// the starts that had already done so have ended (their interpreter shows, or
// they ended what they started), or the wait for them ran out.
class ProgramStop {
 public:
  ProgramStop();
  ProgramStop(const ProgramStop&) = delete;
  ProgramStop& operator=(const ProgramStop&) = delete;

  // Ends every process named exactly "lua" (SIGTERM, SIGKILL after 2 s) and
  // returns once all are gone, or one is left despite SIGKILL. Logged.
  common::process::StopReport endInterpreters();
  // Every start in flight when the stop came has ended.
  bool startsEnded() const { return stop_.startsEnded(); }

 private:
  common::process::StartStopOrder::Stop stop_;
};

// A whole stop of the interpreters: ends them as ProgramStop does and marks
// the script word stopped before any start may begin again.
common::process::StopReport stopLuaInterpreters();

// The processes named exactly "lua".
std::vector<pid_t> luaInterpreters();

}  // namespace zelor::modules::rpcExecuteApis
