#pragma once

// The command-packet client of the text command servers: every packet a
// builder makes travels to the data server over the command queue pair. Each
// request is built on a call of its own (request(), command_packets.h),
// which keeps why its packet got no reply.

#include <cstddef>

#include "lib/common/plugin/plugin_base.h"
#include "modules/rpc_api/command_reply.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// The road of one request, and of one thread: each packet a builder makes
// is exchanged with the data server, the reply in its place (null when the
// exchange failed), and the call keeps why it got none.
class PacketCall final : public PluginBase {
 public:
  PacketCall() = default;
  // Its packets taken from and given back to packets (threadPackets()).
  explicit PacketCall(PacketPool& packets) : PluginBase(packets) {}

  // 1 on success; 0 when the packet was refused before the queue, or the
  // queue or the kernel left it without a reply (the reason kept).
  int processTranslate(Packet* packet) override;

  // The reply a builder of this call gave: the first size bytes of its
  // parameters copied into record as fit allows, the packet freed. Failed
  // with the exchange's reason when none came, failed when the builder
  // refused or the reply did not fit.
  ReplyOutcome take(Packet* packet, void* record, std::size_t size, Fit fit);

 private:
  CommandResult outcome_ = CommandResult::ok();
};

// The packets the calls of this thread take and give back, kept between
// requests: with a packet allocated anew for every request, each GetPose()
// of a tight loop took 40 us instead of 25.
PacketPool& threadPackets();

}  // namespace zelor::modules::rpcExecuteApis
