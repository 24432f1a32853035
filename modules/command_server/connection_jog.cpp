#include "modules/command_server/connection_jog.h"

#include <string>
#include <vector>

#include "modules/module_log.h"
#include "modules/rpc_api/moves/jog_change.h"
#include "modules/rpc_api/rpc_execute_api.h"

namespace zelor::modules {

namespace {

using rpcExecuteApis::JogChange;

}  // namespace

void ConnectionJog::noteCommand() {
  switch (rpcExecuteApis::takeJogChange()) {
    case JogChange::started:
      holds_ = true;
      break;
    case JogChange::stopped:
      holds_ = false;
      break;
    case JogChange::none:
      break;
  }
}

void ConnectionJog::connectionEnded(std::string_view why) {
  if (!holds_) return;
  holds_ = false;
  // The key's release at once, then the handler itself with no argument: the
  // very stop a client's MoveJog() makes, which waits for the other port's
  // command under way. Both past the dispatch, so a control mode that is no
  // longer "tcp" does not keep the jog this connection started running.
  const bool released = rpcExecuteApis::releaseJogKey();
  std::string reply = "0,{},";
  rpcExecuteApis::rpcExecuteApi::MoveJog(std::vector<std::string>{}, reply);
  const bool stopped = rpcExecuteApis::takeJogChange() == JogChange::stopped || released;
  spdlog::ombrel::basicLog(module_log::kChannel, __LINE__, __func__, stopped ? module_log::kWarn : module_log::kError,
                           "client of port {} gone ({}) with its jog running: {} as by MoveJog(), reply {}", port_, why,
                           stopped ? "stopped" : "stop FAILED", reply);
}

}  // namespace zelor::modules
