#pragma once

// The command-packet client of the text command servers: every packet a
// builder makes travels to the data server over the command queue pair. The
// families build on instance() (command_packets.h); rpcExecuteApi is one too.

#include "lib/common/plugin/plugin_base.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

class CommandExchange : public PluginBase {
 public:
  static CommandExchange& instance();

  // Exchanges the packet with the data server; the reply replaces it. 1 on
  // success, 0 when the exchange failed (the builder then gives null).
  int processTranslate(Packet* packet) final;

  // Why the calling thread's last packet got no reply (kNone when it got
  // one, or was refused before the queue).
  static Loss lastLoss();

 protected:
  CommandExchange() = default;
};

}  // namespace zelor::modules::rpcExecuteApis
