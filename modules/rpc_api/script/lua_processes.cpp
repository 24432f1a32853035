#include "modules/rpc_api/script/lua_processes.h"

#include <chrono>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "lib/common/process/stop_by_name.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/command_steps.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr const char* kLuaName = "lua";
constexpr auto kGrace = std::chrono::seconds(2);
constexpr auto kKillWait = std::chrono::seconds(1);
// How long a stop waits for a start that has handed its line to the shell:
// that start ends what it started within its own grace and kill times of a
// second each once it sees the stop.
constexpr std::chrono::milliseconds kStartsEnd{10000};

}  // namespace

ProgramStop::ProgramStop() : stop_(common::process::ProgramOrder().stop(kStartsEnd)) {
  if (!stop_.startsEnded()) {
    RPC_LOG_ERROR("stop lua: a start still in flight after {} ms", kStartsEnd.count());
  }
}

common::process::StopReport ProgramStop::endInterpreters() {
  const common::process::StopReport report = common::process::StopByName(kLuaName, kGrace, kKillWait);
  RPC_LOG_INFO("stop lua: {}", common::process::Describe(report));
  if (!report.allGone()) RPC_LOG_ERROR("lua interpreters still running after SIGKILL: {}", report.left.size());
  return report;
}

common::process::StopReport stopLuaInterpreters() {
  ProgramStop stop;
  const common::process::StopReport report = stop.endInterpreters();
  setWord(robot_map::kScriptStatus, 0);
  return report;
}

std::vector<pid_t> luaInterpreters() { return common::process::FindByName(kLuaName); }

}  // namespace zelor::modules::rpcExecuteApis
