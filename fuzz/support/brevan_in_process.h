#pragma once

// The control program's command side in the fuzz process: its exchange on the
// command queue pair, answered at once by the data-server peer, with the
// control mode "tcp". The peer plays an arm that runs each queued command at
// once with drives that switch at once, so that the commands waiting on the
// queue (Sync, SyncAll) or the drives (EnableRobot, DisableRobot) end. The
// status memory's control words go back to their first state before every
// input, and every input has a fresh peer: its queue index starts anew, and
// the requests it keeps are freed as the next input's are taken, so that an
// input does not look like a leak to libFuzzer (which then checks it again
// under LeakSanitizer, tens of milliseconds each).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command_server/tcpip_call.h"
#include "common/ipc/robot_map.h"
#include "common/ipc/robot_map_layout.h"
#include "common/network/sigpipe.h"
#include "data_server_peer/data_server_peer.h"
#include "exchange/exchange_pack.h"
#include "install_paths.h"

namespace zelor::fuzz {

class BrevanInProcess {
 public:
  BrevanInProcess() {
    zelor::common::network::IgnoreSigpipe();
    // The handlers log every command; the fuzzer's output stays readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    m_exchange.open(zelor::paths::kLogKeyPath);
    renewPeer();
    zelor::modules::tcpipCall::Instance();
    // The arm starts enabled.
    robotMap& map = robotMap::instance();
    map.storeWord(robot_map::kIsDisabled, 0);
    for (std::size_t i = 0; i < kControlWords; ++i) controlWords_[i] = map.loadWord(robot_map::kMagic + 4 * i);
  }

  // The control words as at the start and a fresh peer; the peer to set
  // replies on.
  zelor::sim::DataServerPeer& peerForNextInput() {
    robotMap& map = robotMap::instance();
    for (std::size_t i = 0; i < kControlWords; ++i) map.storeWord(robot_map::kMagic + 4 * i, controlWords_[i]);
    renewPeer();
    return *peer_;
  }

  void renewPeer() {
    peer_.reset();
    peer_ = std::make_unique<zelor::sim::DataServerPeer>();
    peer_->setControlMode("tcp");
    peer_->setMode(zelor::sim::DataServerPeer::Mode::Immediate);
    peer_->setInstantArm(true);
    peer_->start();
  }

 private:
  static constexpr std::size_t kControlWords = robot_map::kControlAreaSize / 4;

  std::array<std::int32_t, kControlWords> controlWords_{};
  std::unique_ptr<zelor::sim::DataServerPeer> peer_;
};

}  // namespace zelor::fuzz
