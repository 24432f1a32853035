// One pass of the real-time record writer against the real core sub-process
// and kernel: the snapshot thread has 3.9 ms per pass; the target is below
// 100 µs. Run in its own IPC namespace (scripts/bench.sh).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/factory_access.h"
#include "tests/algs/support/robot_param_fixture.h"

namespace {

struct Rig {
  Rig() {
    factory = new SubProcessFactory();
    setSubProcessFactory(factory);
    SubProcessParam param;
    param.packet_size = 20;
    param.rtsParam = &ref;
    factory->start(ISubProcess::CORE, &param);
    static RobotParamBlock block = zelor::test::FixtureParamBlock();
    factory->interCall(ISubProcess::CORE, 6, &block, nullptr, nullptr);
    for (int i = 0; i < 50; ++i) factory->interCall(ISubProcess::CORE, 0, &ref, nullptr, nullptr);
  }
  alignas(8) static inline AxesGroupRef ref{};
  SubProcessFactory* factory;
  RobotStates states;
};

void BM_UpdateRtStatus(benchmark::State& state) {
  static Rig rig;
  RealTimeData_t* rec = robotMap::instance().record();
  for (auto _ : state) {
    rig.states.UpdateRtStatus(&Rig::ref, rec);
    benchmark::DoNotOptimize(rec->TimeStamp);
  }
}
BENCHMARK(BM_UpdateRtStatus)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
