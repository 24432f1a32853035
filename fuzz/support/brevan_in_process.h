#pragma once

// The control program's command side in the fuzz process: its exchange on the
// command queue pair, answered at once by the data-server peer, with the
// control mode "tcp". The peer plays an arm that runs each queued command at
// once with drives that switch at once, so that the commands waiting on the
// queue (Sync, SyncAll) or the drives (EnableRobot, DisableRobot) end. One
// peer serves all inputs; an Input puts the status memory's control words
// back to their first state and the peer back to its state as made (queue
// index from its start, nothing kept, queues empty), and turns the peer from
// the input's own sleeps and yields. The peer's thread stays for requests
// of other threads. At the input's end the peer is reset again, so that
// what it kept for the input is freed within it and the input does not look
// like a leak to libFuzzer (which then checks it again under LeakSanitizer,
// tens of milliseconds each).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "modules/command_server/tcpip_call.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/network/sigpipe.h"
#include "sim/data_server_peer/data_server_peer.h"
#include "modules/exchange/exchange_pack.h"
#include "install_paths.h"
#include "fuzz/support/input_sleeps.h"

namespace zelor::fuzz {

class BrevanInProcess {
 public:
  BrevanInProcess() {
    zelor::common::network::IgnoreSigpipe();
    // The handlers log every command; the fuzzer's output stays readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    m_exchange.open(zelor::paths::kLogKeyPath);
    peer_.setControlMode("tcp");
    peer_.setMode(zelor::sim::DataServerPeer::Mode::Immediate);
    peer_.setInstantArm(true);
    peer_.start();
    zelor::modules::tcpipCall::Instance();
    // The arm starts enabled.
    robotMap& map = robotMap::instance();
    map.storeWord(robot_map::kIsDisabled, 0);
    for (std::size_t i = 0; i < kControlWords; ++i) controlWords_[i] = map.loadWord(robot_map::kMagic + 4 * i);
  }

  // Held for the length of one input; its sleeps end at once.
  class Input {
   public:
    explicit Input(BrevanInProcess& brevan) : brevan_(brevan), sleeps_(&turnPeer, &brevan.peer_) {
      robotMap& map = robotMap::instance();
      for (std::size_t i = 0; i < kControlWords; ++i) {
        map.storeWord(robot_map::kMagic + 4 * i, brevan_.controlWords_[i]);
      }
      brevan_.peer_.reset();
    }
    ~Input() { brevan_.peer_.reset(); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The peer to set replies on.
    zelor::sim::DataServerPeer& peer() { return brevan_.peer_; }

   private:
    static void turnPeer(void* peer) { static_cast<zelor::sim::DataServerPeer*>(peer)->serveTurn(); }

    BrevanInProcess& brevan_;
    const InputSleeps sleeps_;
  };

 private:
  static constexpr std::size_t kControlWords = robot_map::kControlAreaSize / 4;

  std::array<std::int32_t, kControlWords> controlWords_{};
  zelor::sim::DataServerPeer peer_;
};

}  // namespace zelor::fuzz
