// Status reads against a running stack, side by side with a stand-alone
// baseline server: GetPose() on 29999, GetAngle() and RobotMode() on 30003,
// the pose registers over Modbus TCP (FC4 on 502) and GET /protocol/exchange
// on the data port, each on one persistent connection, against the
// baseline's one-line status query. Kinds are interleaved in short blocks,
// each block of a kind right after a block of the baseline, so machine noise
// falls on both; every kind is compared with the baseline blocks beside it.
// Prints p50/p99/max per kind and the ratio to the baseline; exits 1 when a
// kind's p50 is more than 3x its baseline's, or a reply is wrong.
//   status_reads [--warmup N] [--queries N] [--block N] [--data-port P] [--baseline-port P]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPoseRegister = 242;  // x, y, z, r: a float in two registers each
constexpr int kPoseRegisters = 8;
constexpr double kRatioLimit = 3.0;
constexpr auto kReplyWait = 5s;

int connectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One persistent TCP connection that sends a request and reads until the
// reply is complete by the given test.
class Line {
 public:
  explicit Line(int port) : port_(port), fd_(connectLoopback(port)) {}
  ~Line() {
    if (fd_ >= 0) close(fd_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }

  // The reply, or "" on a failure or after kReplyWait.
  std::string ask(const std::string& request, const std::function<bool(const std::string&)>& complete) {
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return "";
    std::string reply;
    const Clock::time_point end = Clock::now() + kReplyWait;
    char buffer[8192];
    while (!complete(reply)) {
      if (Clock::now() >= end) return "";
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return "";
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
  }

 private:
  int port_;
  int fd_;
};

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One kind of query: its name, and one query that says whether its reply
// was right.
struct Kind {
  std::string name;
  std::function<bool()> query;
  std::vector<double> us;
  std::vector<double> baselineUs;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

double timeOne(const std::function<bool()>& query, bool& good) {
  const Clock::time_point start = Clock::now();
  good = query();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A text command on a command port: the reply ends with the echoed command
// and ";"; a success begins with "0,{".
std::function<bool()> textCommand(Line& line, const std::string& command) {
  return [&line, command] {
    const std::string reply = line.ask(command, [&](const std::string& r) { return endsWith(r, command + ";"); });
    return reply.rfind("0,{", 0) == 0;
  };
}

std::function<bool()> httpGet(Line& line, const std::string& path) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
  return [&line, request] {
    std::size_t length = std::string::npos;
    const std::string reply = line.ask(request, [&](const std::string& r) {
      const std::size_t head = r.find("\r\n\r\n");
      if (head == std::string::npos) return false;
      if (length == std::string::npos) {
        const std::size_t at = r.find("Content-Length:");
        if (at == std::string::npos || at > head) return false;
        length = std::strtoul(r.c_str() + at + 15, nullptr, 10);
      }
      return r.size() >= head + 4 + length;
    });
    return reply.rfind("HTTP/1.1 200", 0) == 0 && reply.find("jointCoordinate") != std::string::npos;
  };
}

int option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int warmup = option(argc, argv, "--warmup", 500);
  const int queries = option(argc, argv, "--queries", 5000);
  const int block = std::max(1, option(argc, argv, "--block", 50));
  const int dataPort = option(argc, argv, "--data-port", 12345);
  const int baselinePort = option(argc, argv, "--baseline-port", 5007);

  Line baseline(baselinePort);
  Line port29999(29999);
  Line port30003(30003);
  Line data(dataPort);
  for (const Line* l : {&baseline, &port29999, &port30003, &data}) {
    if (!l->ok()) {
      std::fprintf(stderr, "status_reads: cannot connect to port %d\n", l->port());
      return 1;
    }
  }
  std::unique_ptr<modbus_t, void (*)(modbus_t*)> modbus(modbus_new_tcp("127.0.0.1", 502), modbus_free);
  if (!modbus || modbus_connect(modbus.get()) != 0) {
    std::fprintf(stderr, "status_reads: cannot connect to the Modbus slave on 502\n");
    return 1;
  }

  const std::string baselineLine = "get joint_pos\n";
  const std::function<bool()> baselineQuery = [&] {
    const std::string r = baseline.ask(baselineLine, [](const std::string& s) { return endsWith(s, "\n"); });
    return r.rfind("JOINT_POS ", 0) == 0;
  };
  std::vector<Kind> kinds;
  kinds.push_back({"GetPose()", textCommand(port29999, "GetPose()"), {}, {}});
  kinds.push_back({"GetAngle()", textCommand(port30003, "GetAngle()"), {}, {}});
  kinds.push_back({"RobotMode()", textCommand(port30003, "RobotMode()"), {}, {}});
  kinds.push_back({"Modbus FC4 pose", [&] {
                     std::uint16_t registers[kPoseRegisters];
                     return modbus_read_input_registers(modbus.get(), kPoseRegister, kPoseRegisters, registers) ==
                            kPoseRegisters;
                   }, {}, {}});
  kinds.push_back({"GET /protocol/exchange", httpGet(data, "/protocol/exchange"), {}, {}});

  long failures = 0;
  bool good = true;
  for (int i = 0; i < warmup; ++i) {
    timeOne(baselineQuery, good);
    failures += good ? 0 : 1;
    for (Kind& k : kinds) {
      timeOne(k.query, good);
      if (!good && failures++ == 0) std::fprintf(stderr, "status_reads: %s failed during warm-up\n", k.name.c_str());
    }
  }
  for (Kind& k : kinds) {
    k.us.reserve(static_cast<std::size_t>(queries));
    k.baselineUs.reserve(static_cast<std::size_t>(queries));
  }
  for (int done = 0; done < queries; done += block) {
    const int n = std::min(block, queries - done);
    for (Kind& k : kinds) {
      for (int i = 0; i < n; ++i) {
        k.baselineUs.push_back(timeOne(baselineQuery, good));
        failures += good ? 0 : 1;
      }
      for (int i = 0; i < n; ++i) {
        k.us.push_back(timeOne(k.query, good));
        if (!good && failures++ == 0) std::fprintf(stderr, "status_reads: %s failed\n", k.name.c_str());
      }
    }
  }

  std::printf("%d warm-up, %d queries per kind, blocks of %d, one persistent connection per port\n", warmup, queries,
              block);
  std::printf("%-24s %10s %10s %10s %12s %8s %8s\n", "kind", "p50 us", "p99 us", "max us", "base p50 us", "p50 x",
              "p99 x");
  bool within = true;
  std::vector<double> allBaseline;
  for (const Kind& k : kinds) {
    const double p50 = percentile(k.us, 0.50);
    const double p99 = percentile(k.us, 0.99);
    const double max = percentile(k.us, 1.0);
    const double b50 = percentile(k.baselineUs, 0.50);
    const double b99 = percentile(k.baselineUs, 0.99);
    const double ratio = b50 > 0 ? p50 / b50 : 0.0;
    std::printf("%-24s %10.1f %10.1f %10.1f %12.1f %8.2f %8.2f\n", k.name.c_str(), p50, p99, max, b50, ratio,
                b99 > 0 ? p99 / b99 : 0.0);
    within = within && ratio <= kRatioLimit;
    allBaseline.insert(allBaseline.end(), k.baselineUs.begin(), k.baselineUs.end());
  }
  std::printf("%-24s %10.1f %10.1f %10.1f\n", "baseline (all blocks)", percentile(allBaseline, 0.50),
              percentile(allBaseline, 0.99), percentile(allBaseline, 1.0));
  std::printf("failed replies: %ld\n", failures);
  std::printf("%s: every kind at most %.0fx the baseline at p50\n", within && failures == 0 ? "PASS" : "FAIL",
              kRatioLimit);
  return within && failures == 0 ? 0 : 1;
}
