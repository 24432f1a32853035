// A libmodbus master reading input registers 999-1719 (the validity flag and
// the real-time record) from the data server's slave in six requests on
// loopback; target below 5 ms. And one poller's reads beside masters that
// hold the slave up (one that pipelines requests and never reads the
// answers, reconnecting when closed; fifteen that connect and stay silent),
// against the same poller alone in the same run: target p99 beside each
// under 50 ms and within 100 times the p99 alone. Binds port 502: run in its
// own network and IPC namespace (scripts/bench.sh).
#include <benchmark/benchmark.h>
#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "svr/quillon/modbus/modbus_srv.h"

namespace {

using Clock = std::chrono::steady_clock;

ModbusSrv& slave() {
  static ModbusSrv* s = [] {
    auto* made = new ModbusSrv(stModbusConf{1, "tcp"});
    made->init();
    return made;
  }();
  return *s;
}

int rawMaster() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(ModbusSrv::kTcpPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

modbus_t* connectMaster() {
  for (int i = 0; i < 150; ++i) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", ModbusSrv::kTcpPort);
    if (modbus_connect(ctx) == 0) return ctx;
    modbus_free(ctx);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

void BM_ReadRecordOverModbus(benchmark::State& state) {
  slave();
  modbus_t* ctx = connectMaster();
  if (ctx == nullptr) {
    state.SkipWithError("no slave on port 502");
    return;
  }
  std::uint16_t regs[721];
  for (auto _ : state) {
    int first = 999;
    int left = 721;
    while (left > 0) {
      const int n = left > 125 ? 125 : left;
      if (modbus_read_input_registers(ctx, first, n, regs + (first - 999)) != n) {
        state.SkipWithError("read failed");
        break;
      }
      first += n;
      left -= n;
    }
    benchmark::DoNotOptimize(regs);
  }
  modbus_close(ctx);
  modbus_free(ctx);
}
BENCHMARK(BM_ReadRecordOverModbus)->Unit(benchmark::kMillisecond);

// Milliseconds of each of n reads of 125 holding registers from 1300.
std::vector<double> pollerReads(modbus_t* ctx, int n) {
  std::vector<double> ms;
  std::uint16_t regs[125];
  for (int i = 0; i < n; ++i) {
    const auto start = Clock::now();
    const bool read = modbus_read_registers(ctx, 1300, 125, regs) == 125;
    // A failed read counts as one that never came.
    ms.push_back(read ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : 1e9);
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

double percentile(const std::vector<double>& sorted, double p) {
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

void BM_PollerBesideMastersThatHoldTheSlave(benchmark::State& state) {
  slave();
  modbus_t* ctx = connectMaster();
  if (ctx == nullptr) {
    state.SkipWithError("no slave on port 502");
    return;
  }
  modbus_set_response_timeout(ctx, 2, 0);
  constexpr int kReads = 2000;
  // The p99 beside the others against the p99 alone: a hog's frames are
  // served too, a few per turn, so the poller waits some turns.
  constexpr double kRatioTarget = 100.0;
  for (auto _ : state) {
    const std::vector<double> alone = pollerReads(ctx, kReads);

    // A master that pipelines "read 125 holding registers from 1300" and
    // never reads; a new one each time the slave closes it.
    std::atomic<bool> stop{false};
    std::thread hog([&] {
      const std::uint8_t frame[] = {0, 1, 0, 0, 0, 6, 1, 3, 0x05, 0x14, 0, 125};
      while (!stop.load()) {
        const int fd = rawMaster();
        if (fd < 0) continue;
        while (!stop.load() && send(fd, frame, sizeof frame, MSG_NOSIGNAL) > 0) {
        }
        close(fd);
      }
    });
    const std::vector<double> besideHog = pollerReads(ctx, kReads);
    stop = true;
    hog.join();

    // Fifteen masters that connect and send nothing: with the poller, every
    // slot but none is held.
    std::vector<int> idle;
    for (int i = 0; i < 15; ++i) idle.push_back(rawMaster());
    const std::vector<double> besideIdle = pollerReads(ctx, kReads);
    for (const int fd : idle) close(fd);

    const double baseP99 = std::max(percentile(alone, 0.99), 1e-3);
    bool pass = true;
    const auto report = [&](const char* name, const std::vector<double>& ms) {
      const std::string n(name);
      state.counters[n + "_p50_ms"] = percentile(ms, 0.5);
      state.counters[n + "_p99_ms"] = percentile(ms, 0.99);
      state.counters[n + "_max_ms"] = ms.back();
      if (n != "alone") {
        state.counters[n + "_p99_ratio"] = percentile(ms, 0.99) / baseP99;
        pass = pass && percentile(ms, 0.99) < 50.0 && percentile(ms, 0.99) / baseP99 <= kRatioTarget;
      }
    };
    report("alone", alone);
    report("hog", besideHog);
    report("idle", besideIdle);
    state.counters["pass"] = pass ? 1 : 0;
  }
  modbus_close(ctx);
  modbus_free(ctx);
}
BENCHMARK(BM_PollerBesideMastersThatHoldTheSlave)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
