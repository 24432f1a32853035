// One packet exchange over queues 102/103 against a peer that answers at
// once: the 1 ms sleep before the first poll dominates. Targets: median
// <= 1.2 ms, p99 <= 2.5 ms (the p50_ms and p99_ms counters).
// Beside it, what a pose read does in the control program besides its
// exchange: the command lock, the frame tables looked at again (read only
// after a change of their files) and the two frames taken; inside
// tests/harness/isolate.sh it reads the installed project's frame files.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "lib/common/protocol/packet.h"
#include "sim/data_server_peer/data_server_peer.h"
#include "modules/exchange/command_lock.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "install_paths.h"

namespace {

void BM_ExchangeWithImmediatePeer(benchmark::State& state) {
  zelor::sim::DataServerPeer peer;
  peer.start();
  m_exchange.open(zelor::paths::kLogKeyPath);
  Packet packet{};
  std::vector<double> ms;
  for (auto _ : state) {
    packet.cmdId = 26;
    const auto start = std::chrono::steady_clock::now();
    const int result = m_exchange.ExchangePackWithRT(&packet, sizeof packet, nullptr);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (result != 2400) state.SkipWithError("exchange failed");
  }
  peer.stop();
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
}
BENCHMARK(BM_ExchangeWithImmediatePeer)->Iterations(2000)->UseRealTime();

void BM_PoseReadLockAndFrames(benchmark::State& state) {
  using zelor::modules::rpcExecuteApis::KernelParameters;
  tagCoordParamsFull frame{};
  for (auto _ : state) {
    const interface::CommandHold hold;
    KernelParameters::reloadFrames();
    benchmark::DoNotOptimize(KernelParameters::frameOf(KernelParameters::FrameKind::User, 0, frame));
    benchmark::DoNotOptimize(KernelParameters::frameOf(KernelParameters::FrameKind::Tool, 0, frame));
  }
}
BENCHMARK(BM_PoseReadLockAndFrames);

}  // namespace

BENCHMARK_MAIN();
