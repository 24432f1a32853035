#pragma once

// The command-packet client of the text command servers: every packet a
// builder makes travels to the data server over the command queue pair.
// The families build on instance() (command_packets.h), and each request
// read through request() on a call of its own, which keeps its outcome.

#include <cstddef>

#include "lib/common/plugin/plugin_base.h"
#include "modules/rpc_api/command_reply.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// Exchanges the packet with the data server; the reply replaces it. Ok; a
// failure ("-1,{},") when the packet was refused before the queue, with the
// reason (Loss) when the queue or the kernel left it without a reply.
CommandResult exchangePacket(Packet* packet);

// The one exchange object of the program: its builders give the reply, or
// null when the exchange failed.
class CommandExchange : public PluginBase {
 public:
  static CommandExchange& instance();

  // 1 on success, 0 when the exchange failed (the builder then gives null).
  int processTranslate(Packet* packet) final;

 private:
  CommandExchange() = default;
};

// The road of one request: its builders exchange as CommandExchange's do,
// and the call keeps why its packet got no reply.
class PacketCall final : public PluginBase {
 public:
  int processTranslate(Packet* packet) override;

  // The reply a builder of this call gave: the first size bytes of its
  // parameters copied into record as fit allows, the packet freed. Failed
  // with the exchange's reason when none came, failed when the builder
  // refused or the reply did not fit.
  ReplyOutcome take(Packet* packet, void* record, std::size_t size, Fit fit);

 private:
  CommandResult outcome_ = CommandResult::ok();
};

}  // namespace zelor::modules::rpcExecuteApis
