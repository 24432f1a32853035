#include "modules/rpc_api/script/lua_processes.h"

#include <chrono>

#include "lib/common/process/proc_entry.h"
#include "lib/common/process/stop_by_name.h"
#include "modules/rpc_api/api_log.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr const char* kLuaName = "lua";
constexpr auto kGrace = std::chrono::seconds(2);
constexpr auto kKillWait = std::chrono::seconds(1);

}  // namespace

common::process::StopReport stopLuaInterpreters() {
  const common::process::StopReport report = common::process::StopByName(kLuaName, kGrace, kKillWait);
  RPC_LOG_INFO("stop lua: {}", common::process::Describe(report));
  if (!report.allGone()) RPC_LOG_ERROR("lua interpreters still running after SIGKILL: {}", report.left.size());
  return report;
}

std::vector<pid_t> luaInterpreters() { return common::process::FindByName(kLuaName); }

}  // namespace zelor::modules::rpcExecuteApis
