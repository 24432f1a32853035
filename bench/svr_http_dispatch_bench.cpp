// One GET through the data server's HTTP dispatcher on a keep-alive
// connection over loopback: libevent's server, the route table, the reply
// buffer and the JSON reply of a property route. Target: p99 <= 2 ms at the
// pendant's rate (the figure also goes to stderr).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <event2/event.h>
#include <event2/http.h>

#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/http_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

int propAxis(HttpRequest& r, DataSubProcess*) { return r.replies->reply("{\n   \"axis\" : 4\n}\n"), 200; }

struct Server {
  Server() {
    routes.add("properties", "axis", propAxis);
    base = event_base_new();
    http = evhttp_new(base);
    evhttp_set_gencb(http, &HttpDispatcher::conn_req_dir, &dispatcher);
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http, "127.0.0.1", 0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(evhttp_bound_socket_get_fd(bound), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    CoreSubProcess::IsInMainLoop.store(1);
    // The benchmark process ends with the loop still running.
    std::thread([this] { event_base_dispatch(base); }).detach();
  }
  RouteTable routes;
  ReplyBuffer replies;
  HttpDispatcher dispatcher{routes, replies, nullptr};
  event_base* base = nullptr;
  evhttp* http = nullptr;
  int port = 0;
};

// Reads one reply with a Content-Length body; false on a closed connection.
bool readReply(int fd, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    const std::size_t head = buffer.find("\r\n\r\n");
    if (head != std::string::npos) {
      const std::size_t at = buffer.find("Content-Length: ");
      const std::size_t length = at != std::string::npos ? std::strtoul(buffer.c_str() + at + 16, nullptr, 10) : 0;
      if (buffer.size() >= head + 4 + length) {
        buffer.erase(0, head + 4 + length);
        return true;
      }
    }
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void BM_GetPropertiesAxisKeepAlive(benchmark::State& state) {
  static Server server;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(server.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  const std::string request = "GET /properties/axis HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string buffer;
  std::vector<double> us;
  const auto period = std::chrono::milliseconds(state.range(0));
  auto next = Clock::now();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (!readReply(fd, buffer)) {
      state.SkipWithError("connection closed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (period.count() > 0) {
      state.PauseTiming();
      next += period;
      std::this_thread::sleep_until(next);
      state.ResumeTiming();
    }
  }
  close(fd);
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  const double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = p99;
  state.counters["max_us"] = us.back();
  std::fprintf(stderr, "GET /properties/axis every %d ms: p50 %.0f us, p99 %.0f us (target 2000 us), max %.0f us\n",
               static_cast<int>(state.range(0)), us[us.size() / 2], p99, us.back());
}
// 20 ms apart is the pendant's 50 requests a second; 0 runs back to back.
BENCHMARK(BM_GetPropertiesAxisKeepAlive)->Arg(20)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetPropertiesAxisKeepAlive)->Arg(0)->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
