// The data sub-process with the real core and kernel cycling every 4 ms on a
// simulated axes group:
//  - one cyclic monitor call on the host's record (past the hardware stop, so
//    the alarm decision and the per-axis scan run); target under 50 us, and
//    never blocking (the maximum is reported);
//  - GET /properties/axis on one keep-alive connection at 50 requests/s while
//    the kernel cycles; target p99 <= 2 ms. It is the baseline of:
//  - the status exchange, GET and a POST that changes nothing, at 50/s;
//    target p50 <= 2 ms and at most 3 times the baseline's p50, and never
//    {"status":false};
//  - GET interface/go (one kernel exchange); target p50 <= 6 ms;
//  - POST interface/go (about eight kernel exchanges); target p50 <= 40 ms.
// It starts the data sub-process on the installation tree, port 12345 and
// fixed IPC keys: run it through tests/harness/isolate.sh, which provides
// them privately; elsewhere it skips.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "tests/svr/support/core_rig.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 12345;

int connectLoopback() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One request on the connection and its whole reply (headers and the body
// of Content-Length); the status, or -1. The body goes to `replyBody`.
int request(int fd, const std::string& method, const std::string& path, const std::string& body,
            std::string* replyBody = nullptr) {
  const std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
  if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return -1;
  std::string reply;
  char buffer[4096];
  for (;;) {
    const std::size_t end = reply.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      const std::size_t field = reply.find("Content-Length: ");
      if (field != std::string::npos && field < end) length = std::strtoul(reply.c_str() + field + 16, nullptr, 10);
      if (reply.size() >= end + 4 + length) break;
    }
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return -1;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  if (replyBody != nullptr) *replyBody = reply.substr(reply.find("\r\n\r\n") + 4);
  return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : -1;
}

// The rig, built once for the program.
struct Rig {
  Rig() {
    rig.startExchange();
    rig.registerCore();
    rig.startCycling();
    SubProcessParam param;
    param.data_port = kPort;
    param.version = "bench";
    rig.factory().start(ISubProcess::DATA, &param);
    for (int i = 0; i < 3000 && fd < 0; ++i) {
      fd = connectLoopback();
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waits until the event loop dispatches (the kernel took its thresholds),
    // then clears the hardware stop so the monitor runs its whole path.
    ready = fd >= 0 && request(fd, "POST", "/interface/hardware", "{\"enable\": false}") == 200;
  }

  zelor::test::CoreRig rig;
  int fd = -1;
  bool ready = false;
};

Rig* rigOrSkip(benchmark::State& state) {
  if (std::getenv("ZELOR_HOST_TOOLS_LOG") == nullptr) {
    state.SkipWithError("needs the private installation tree: run it through tests/harness/isolate.sh");
    return nullptr;
  }
  static Rig rig;
  if (!rig.ready) {
    state.SkipWithError("the data sub-process did not answer on port 12345");
    return nullptr;
  }
  return &rig;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_MonitorCall(benchmark::State& state) {
  Rig* rig = rigOrSkip(state);
  if (rig == nullptr) return;
  // The monitor runs on the PLC thread between kernel cycles: no cycle runs
  // beside it here either.
  rig->rig.stopCycling();
  double maxUs = 0.0;
  std::int64_t over = 0;  // calls of 50 us or more: preemption or blocking
  for (auto _ : state) {
    const auto begin = Clock::now();
    rig->rig.factory().interCall(ISubProcess::DATA, 0, &zelor::test::CoreRig::record(), nullptr, nullptr);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
    maxUs = std::max(maxUs, us);
    if (us >= 50.0) ++over;
  }
  rig->rig.startCycling();
  state.counters["max_us"] = maxUs;
  state.counters["calls_over_50us"] = static_cast<double>(over);
  std::fprintf(stderr, "monitor call: max %.1f us, %lld of %lld calls at 50 us or more (target: under 50 us)\n",
               maxUs, static_cast<long long>(over), static_cast<long long>(state.iterations()));
}
BENCHMARK(BM_MonitorCall)->Unit(benchmark::kMicrosecond);

void BM_GetAxisAt50PerSecond(benchmark::State& state) {
  Rig* rig = rigOrSkip(state);
  if (rig == nullptr) return;
  constexpr int kRequests = 250;  // 5 s at 50 requests/s
  std::vector<double> us;
  int failed = 0;
  for (auto _ : state) {
    us.clear();
    auto next = Clock::now();
    for (int i = 0; i < kRequests; ++i) {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(20);
      const auto begin = Clock::now();
      const int status = request(rig->fd, "GET", "/properties/axis", "");
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
      if (status != 200) ++failed;
    }
  }
  state.counters["p50_us"] = percentile(us, 0.50);
  state.counters["p99_us"] = percentile(us, 0.99);
  state.counters["max_us"] = percentile(us, 1.0);
  state.counters["failed"] = failed;
  std::fprintf(stderr,
               "GET /properties/axis at 50/s: p50 %.0f us p99 %.0f us max %.0f us, %d failed "
               "(target: p99 <= 2000 us)\n",
               percentile(us, 0.50), percentile(us, 0.99), percentile(us, 1.0), failed);
}
BENCHMARK(BM_GetAxisAt50PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double gBaselineP50Us = 0.0;

struct Figures {
  std::vector<double> us;
  int failed = 0;
  int busy = 0;  // {"status":false}
};

// `count` requests at 50 per second on the rig's connection.
Figures measure(Rig* rig, const std::string& method, const std::string& path, const std::string& body, int count) {
  Figures f;
  auto next = Clock::now();
  std::string reply;
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(20);
    const auto begin = Clock::now();
    const int status = request(rig->fd, method, path, body, &reply);
    f.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    if (status != 200) ++f.failed;
    if (reply.find("\"status\":false") != std::string::npos) ++f.busy;
  }
  return f;
}

void report(benchmark::State& state, const char* what, const Figures& f, const char* target) {
  const double p50 = percentile(f.us, 0.50);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = percentile(f.us, 0.99);
  state.counters["max_us"] = percentile(f.us, 1.0);
  state.counters["failed"] = f.failed;
  state.counters["status_false"] = f.busy;
  std::fprintf(stderr, "%s: p50 %.0f us p99 %.0f us max %.0f us, %d failed, %d {\"status\":false} (%s",
               what, p50, percentile(f.us, 0.99), percentile(f.us, 1.0), f.failed, f.busy, target);
  if (gBaselineP50Us > 0.0) std::fprintf(stderr, "; %.1f times the baseline p50", p50 / gBaselineP50Us);
  std::fprintf(stderr, ")\n");
}

constexpr const char* kUnchangedExchange =
    "{\"controlMode\":\"enable\",\"coordinate\":\"joint\",\"jogMode\":\"jog\",\"toolCoordinate\":0,"
    "\"userCoordinate\":0,\"alarms\":false,\"outputs\":{\"enable\":false,\"value\":[]},\"hardware\":false}";

void BM_ExchangeAt50PerSecond(benchmark::State& state) {
  Rig* rig = rigOrSkip(state);
  if (rig == nullptr) return;
  gBaselineP50Us = percentile(measure(rig, "GET", "/properties/axis", "", 100).us, 0.50);
  const bool post = state.range(0) != 0;
  Figures f;
  for (auto _ : state) f = measure(rig, post ? "POST" : "GET", "/protocol/exchange", post ? kUnchangedExchange : "", 250);
  report(state, post ? "POST /protocol/exchange (no change) at 50/s" : "GET /protocol/exchange at 50/s", f,
         "target: p50 <= 2000 us and <= 3 times the baseline, none {\"status\":false}");
}
BENCHMARK(BM_ExchangeAt50PerSecond)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MotionDoneQuery(benchmark::State& state) {
  Rig* rig = rigOrSkip(state);
  if (rig == nullptr) return;
  Figures f;
  for (auto _ : state) f = measure(rig, "GET", "/interface/go", "", 100);
  report(state, "GET /interface/go", f, "target: p50 <= 6000 us");
}
BENCHMARK(BM_MotionDoneQuery)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PointToPointRequest(benchmark::State& state) {
  Rig* rig = rigOrSkip(state);
  if (rig == nullptr) return;
  // Manual after an auto -> manual change, then the switch enabled: the
  // monitor follows the record's words.
  AxesGroupRef& record = zelor::test::CoreRig::record();
  const auto follow = [&](std::uint32_t& word, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(word).store(value);
    for (int i = 0; i < 10; ++i) rig->rig.factory().interCall(ISubProcess::DATA, 0, &record, nullptr, nullptr);
  };
  follow(record.m_AutoMode, 2);
  follow(record.m_AutoMode, 0);
  follow(record.m_EnableState, 1);
  Figures f;
  for (auto _ : state) {
    f = measure(rig, "POST", "/interface/go",
                "{\"value\":true,\"x\":300,\"y\":0,\"z\":-50,\"a\":0,\"mode\":\"go\","
                "\"armOrientation\":\"right\",\"tool\":0,\"user\":0}",
                20);
  }
  report(state, "POST /interface/go", f, "target: p50 <= 40000 us; {\"status\":false} means the switch was off");
}
BENCHMARK(BM_PointToPointRequest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
