#pragma once

// The control program's command side in the fuzz process: its exchange on the
// command queue pair, answered at once by the data-server peer, with the
// control mode "tcp". The peer keeps every request it took, so it is made
// anew every kPeerRenewal inputs.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command_server/tcpip_call.h"
#include "common/network/sigpipe.h"
#include "data_server_peer/data_server_peer.h"
#include "exchange/exchange_pack.h"
#include "install_paths.h"

namespace zelor::fuzz {

inline constexpr int kPeerRenewal = 100;

class BrevanInProcess {
 public:
  BrevanInProcess() {
    zelor::common::network::IgnoreSigpipe();
    // The handlers log every command; the fuzzer's output stays readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    m_exchange.open(zelor::paths::kLogKeyPath);
    renewPeer();
    zelor::modules::tcpipCall::Instance();
  }

  // A fresh peer every kPeerRenewal calls; the peer to set replies on.
  zelor::sim::DataServerPeer& peerForNextInput() {
    if (++inputs_ % kPeerRenewal == 0) renewPeer();
    return *peer_;
  }

  void renewPeer() {
    peer_.reset();
    peer_ = std::make_unique<zelor::sim::DataServerPeer>();
    peer_->setControlMode("tcp");
    peer_->setMode(zelor::sim::DataServerPeer::Mode::Immediate);
    peer_->start();
  }

 private:
  std::unique_ptr<zelor::sim::DataServerPeer> peer_;
  long inputs_ = 0;
};

}  // namespace zelor::fuzz
