// The data server's HTTP path over loopback: one GET through the dispatcher
// behind the client cap, as the data port serves it (libevent's server, the
// connection watch, the route table, the reply buffer and a property
// route's JSON), against a minimal libevent server that answers a constant
// body, in interleaved blocks on keep-alive connections. Target: p99 <= 2 ms
// at the pendant's rate; the figures also go to stderr. Beside it, the
// status exchange's reply text: its own writer against JsonCpp's
// StyledWriter on the same members.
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
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>

#include "lib/common/network/http_client_cap.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/routes/exchange/exchange_reply.h"
#include "svr/quillon/subProcess/data/http/http_dispatcher.h"
#include "tests/svr/support/exchange_reference.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kAxisReply[] = "{\n   \"axis\" : 4\n}\n";

RouteResult propAxis(HttpRequest&, DataSubProcess*) { return RouteResult::answered(kAxisReply); }

int portOf(evhttp_bound_socket* bound) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(evhttp_bound_socket_get_fd(bound), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// The data port's server: dispatcher, routes and the client cap.
struct Server {
  Server() {
    routes.add("properties", "axis", propAxis);
    // A route of a type that is not logged, as the status exchange.
    routes.add("protocol", "exchange", propAxis);
    base = event_base_new();
    http = evhttp_new(base);
    evhttp_set_gencb(http, &HttpDispatcher::conn_req_dir, &dispatcher);
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http, "127.0.0.1", 0);
    cap.emplace(base, http, evhttp_bound_socket_get_listener(bound), zelor::common::network::HttpLimits{});
    port = portOf(bound);
    CoreSubProcess::IsInMainLoop.store(1);
    // The benchmark process ends with the loop still running.
    std::thread([this] { event_base_dispatch(base); }).detach();
  }
  RouteTable routes;
  ReplyBuffer replies;
  HttpDispatcher dispatcher{routes, replies, nullptr};
  event_base* base = nullptr;
  evhttp* http = nullptr;
  std::optional<zelor::common::network::HttpClientCap> cap;
  int port = 0;
};

// The floor of libevent's HTTP server: a constant body, the same header.
struct PlainServer {
  PlainServer() {
    base = event_base_new();
    http = evhttp_new(base);
    evhttp_set_gencb(
        http,
        [](evhttp_request* req, void*) {
          evbuffer* body = evbuffer_new();
          evbuffer_add(body, kAxisReply, sizeof kAxisReply - 1);
          evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", HttpDispatcher::kContentType);
          evhttp_send_reply(req, 200, "OK", body);
          evbuffer_free(body);
        },
        nullptr);
    port = portOf(evhttp_bind_socket_with_handle(http, "127.0.0.1", 0));
    std::thread([this] { event_base_dispatch(base); }).detach();
  }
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

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Line {
  explicit Line(int socket) : fd(socket) {}
  int fd;
  std::string buffer;
  std::vector<double> us;
  // One timed GET; false on a closed connection.
  bool get(const std::string& request) {
    const auto t0 = Clock::now();
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (!readReply(fd, buffer)) return false;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    return true;
  }
};

double at(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Blocks of 50 requests to each server in turn; range(0) ms between
// requests (0 back to back); range(1) 0 a route whose requests are logged,
// 1 one whose are not.
void BM_GetKeepAlive(benchmark::State& state) {
  static Server server;
  static PlainServer plain;
  Line data{connectTo(server.port)};
  Line floor{connectTo(plain.port)};
  if (data.fd < 0 || floor.fd < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  const char* path = state.range(1) == 0 ? "/properties/axis" : "/protocol/exchange";
  const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto period = std::chrono::milliseconds(state.range(0));
  constexpr int kBlock = 50;
  auto next = Clock::now();
  int n = 0;
  for (auto _ : state) {
    Line& line = (n++ / kBlock) % 2 == 0 ? data : floor;
    if (!line.get(request)) {
      state.SkipWithError("connection closed");
      break;
    }
    if (period.count() > 0) {
      state.PauseTiming();
      next += period;
      std::this_thread::sleep_until(next);
      state.ResumeTiming();
    }
  }
  close(data.fd);
  close(floor.fd);
  if (data.us.empty() || floor.us.empty()) return;
  state.counters["p50_us"] = at(data.us, 0.5);
  state.counters["p99_us"] = at(data.us, 0.99);
  state.counters["max_us"] = at(data.us, 1.0);
  state.counters["plain_p50_us"] = at(floor.us, 0.5);
  state.counters["plain_p99_us"] = at(floor.us, 0.99);
  std::fprintf(stderr,
               "GET %s every %d ms: p50 %.1f us, p99 %.1f us (target 2000 us), max %.1f us; "
               "minimal libevent server p50 %.1f us, p99 %.1f us, max %.1f us\n",
               path, static_cast<int>(state.range(0)), at(data.us, 0.5), at(data.us, 0.99), at(data.us, 1.0),
               at(floor.us, 0.5), at(floor.us, 0.99), at(floor.us, 1.0));
}
// 20 ms apart is the pendant's 50 requests a second; 0 runs back to back.
BENCHMARK(BM_GetKeepAlive)->Args({20, 0})->Args({20, 1})->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetKeepAlive)->Args({0, 0})->Args({0, 1})->Iterations(20000)->Unit(benchmark::kMicrosecond);

// A resting arm's exchange with remote IO and two alarms.
ExchangeReply typicalReply() {
  ExchangeReply r;
  r.controlMode = "disable";
  r.coordinate = "joint";
  r.jogMode = "jog";
  r.autoManual = "manual";
  r.prjState = "stopped";
  const float joints[] = {0.0f, -90.0f, -50.000004f, 0.0f};
  const float cartesian[] = {231.50392f, -151.92912f, 0.0f, -140.0f};
  std::copy(std::begin(joints), std::end(joints), r.joints);
  std::copy(std::begin(cartesian), std::end(cartesian), r.cartesian);
  r.outputs[0] = 5;
  r.inputs[1] = 128;
  r.hasExtend = true;
  r.extendSlaves = 2;
  for (ExchangeReply::SlaveBytes* s : {&r.extendDO[0], &r.extendDO[1], &r.extendDI[0], &r.extendDI[1]}) {
    s->count = 2;
  }
  r.hasCollision = true;
  r.alarmNumbers = {16, 20480};
  return r;
}

// What the exchange did before: the document rewritten member by member,
// then the styled text.
void BM_ExchangeReplyStyledWriter(benchmark::State& state) {
  const ExchangeReply r = typicalReply();
  for (auto _ : state) {
    std::string text = zelor::test::styled(r);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ExchangeReplyStyledWriter);

void BM_ExchangeReplyWrite(benchmark::State& state) {
  const ExchangeReply r = typicalReply();
  std::string text;
  for (auto _ : state) {
    r.write(text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ExchangeReplyWrite);

}  // namespace

BENCHMARK_MAIN();
