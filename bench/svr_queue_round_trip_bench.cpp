// Round trip of a command packet: queue 102 -> exchange thread -> core mailbox
// -> kernel cycle (idle, every 4 ms) -> queue 103. Target: p99 <= 4.5 ms (one
// cycle + 0.5 ms), never the 2 s time-out. The cycle runs under the real-time
// policy where permitted; the request threads keep the normal one, as in the
// data server. Figures go to stderr as well.
#include <pthread.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "sim/axes_drive/sim_axes_group.h"
#include "lib/common/protocol/queue_message.h"
#include "svr/quillon/exchange/packet_exchange.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/factory_access.h"
#include "tests/algs/support/robot_param_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct DataServerRig {
  DataServerRig() : drive(record) {
    factory = new SubProcessFactory();  // lives as long as the exchange thread
    setSubProcessFactory(factory);
    SubProcessParam param;
    param.packet_size = 20;
    param.rtsParam = &record;
    factory->start(ISubProcess::CORE, &param);
    static RobotParamBlock block = zelor::test::FixtureParamBlock();
    factory->interCall(ISubProcess::CORE, 6, &block, nullptr, nullptr);
    cycle = std::thread([this] {
      // The PLC runtime's cyclic task runs under the real-time policy.
      sched_param rt{};
      rt.sched_priority = 80;
      if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) != 0) {
        std::fprintf(stderr, "queue round trip: cycling with the normal policy (SCHED_FIFO not permitted)\n");
      }
      auto next = Clock::now();
      while (running) {
        drive.Step();
        factory->interCall(ISubProcess::CORE, 0, &record, nullptr, nullptr);
        next += std::chrono::milliseconds(4);
        std::this_thread::sleep_until(next);
      }
    });
    std::thread(packetExchangeProcess).detach();
  }
  ~DataServerRig() {
    running = false;
    cycle.join();
  }

  alignas(8) AxesGroupRef record{};
  zelor::sim::SimAxesGroup drive;
  SubProcessFactory* factory;
  std::atomic<bool> running{true};
  std::thread cycle;
};

void BM_QueueRoundTripIdleKernel(benchmark::State& state) {
  static DataServerRig rig;
  const int in = msgget(ftok("/root/", kRequestQueueId), IPC_CREAT | 0666);
  const int out = msgget(ftok("/root/", kReplyQueueId), IPC_CREAT | 0666);
  QueueMessage request{};
  request.mtype = 1;
  const std::uint8_t unknownId[] = {0xAA, 0xAA, 0x00, 0x00, 0xE7, 0x03, 0x00};
  std::memcpy(request.body, unknownId, sizeof unknownId);
  QueueMessage reply{};
  std::vector<double> ms;
  int timeouts = 0;
  // Requests arrive at any point of the cycle, as the control program's do:
  // each one after a random pause of up to one period.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pauseUs(0, 4000);
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
    const auto begin = Clock::now();
    msgsnd(in, &request, sizeof unknownId, 0);
    msgrcv(out, &reply, kQueueBodySize, 0, MSG_NOERROR);
    const std::chrono::duration<double> took = Clock::now() - begin;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000.0);
    if (took.count() >= 2.0) ++timeouts;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms.empty() ? 0.0 : ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
  state.counters["timeouts"] = timeouts;
  std::fprintf(stderr, "queue round trip: n=%zu p50=%.3f ms p99=%.3f ms max=%.3f ms timeouts=%d (target p99 <= 4.5 ms)\n",
               ms.size(), at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back(), timeouts);
}
BENCHMARK(BM_QueueRoundTripIdleKernel)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
