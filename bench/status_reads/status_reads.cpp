// Status reads against a running stack, side by side with baselines that hold
// none of the controller's code: a line-echo server (the floor of a read
// answered in one process), a relay (the floor of a read that crosses two
// processes: TCP, a System V message to a second process blocked in its
// receive, back on a second queue, back on TCP) and a minimal libevent HTTP
// server with a constant reply. GetPose() and GetAngle() cross to the data
// server and back: they are divided by the relay floor. The data port's
// kinds, HTTP requests, by the HTTP baseline, which sits on the data port
// loop's processor as that loop does (a floating copy shows what that
// placement costs). The others by the echo floor placed as their own server
// is: floating, as the threads behind the command ports and Modbus are. The kinds: GetPose() on
// 29999, GetAngle() and RobotMode() on 30003, the pose registers over Modbus
// TCP (FC4 on 502), GET /protocol/exchange and GET /properties/axis on the
// data port. Every kind, the baselines included, is timed the same way: one
// request, then its whole reply, on one persistent connection per port (the
// two kinds of 30003 share its connection, so do the two of the data port).
// Kinds run in blocks, round after round, the order rotated each round, so
// that a drift of the machine's load falls on every kind alike.
// The relay floor, GetPose() and GetAngle() run twice: from a tight loop, and
// from a client that waits --pause-us (100 us) between queries, as a polling
// script spends its own time; the paced kinds are divided by the paced relay.
// Prints p50/p90/p99/max per kind and its ratios to its floor and the HTTP
// baseline, the processor time the controller (brevan and the data-server
// host, all their threads, given by --controller-pids) spent per query of
// each kind, the wake-ups per query of the controller's threads beside the
// ones that carry the query, the load average at the start and the end, and a
// pass line per target; exits 1 when a target is missed or a reply is wrong.
// The targets of a quiet machine by default; with --under-load (a parallel
// compile on every processor beside the run) the p90 within a bound of its
// floor measured under that load.
//   status_reads [--warmup N] [--queries N] [--block N] [--pause-us N]
//                [--data-port P] [--echo-port P] [--placed-echo-port P]
//                [--relay-port P] [--http-port P] [--floating-http-port P]
//                [--controller-pids PID,PID...] [--under-load]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPoseRegister = 242;  // x, y, z, r: a float in two registers each
constexpr int kPoseRegisters = 8;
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
// `floor`: the index of the floor kind it is divided by.
// `road`: how many of the controller's threads carry one query (each wakes
// once for it); the wake-ups of the others are printed.
// `pauseUs`: the client's own time after each query, not timed.
// `cpuNs`, `wallNs`: the controller's processor time and the wall time of
// the kind's timed blocks; `wakeUps`: per controller thread, its wake-ups in
// those blocks.
struct Kind {
  Kind(std::string kindName, std::function<bool()> kindQuery, std::size_t floorIndex, int roadThreads = 0,
       int pause = 0)
      : name(std::move(kindName)), query(std::move(kindQuery)), floor(floorIndex), road(roadThreads), pauseUs(pause) {}
  std::string name;
  std::function<bool()> query;
  std::size_t floor = 0;
  int road = 0;
  int pauseUs = 0;
  std::vector<double> us;
  std::int64_t cpuNs = 0;
  std::int64_t wallNs = 0;
  std::map<long, long> wakeUps;
};

// The processor time of whole processes (every thread, user and system: what
// /proc/<pid>/stat counts as utime + stime), read through their CPU clocks,
// which count in nanoseconds where /proc counts in ticks of 10 ms.
class ControllerCpu {
 public:
  explicit ControllerCpu(const std::string& pids) {
    std::stringstream list(pids);
    for (std::string pid; std::getline(list, pid, ',');) {
      if (pid.empty()) continue;
      clockid_t clock;
      const pid_t id = static_cast<pid_t>(std::atol(pid.c_str()));
      if (id <= 0 || clock_getcpuclockid(id, &clock) != 0) {
        std::fprintf(stderr, "status_reads: no processor clock of process %s\n", pid.c_str());
        continue;
      }
      pids_.push_back(id);
      clocks_.push_back(clock);
    }
  }
  bool any() const { return !clocks_.empty(); }

  std::int64_t nowNs() const {
    std::int64_t total = 0;
    for (const clockid_t clock : clocks_) {
      timespec t{};
      if (clock_gettime(clock, &t) == 0) total += std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    }
    return total;
  }

  // utime + stime of /proc/<pid>/stat, summed, in seconds: the same count in
  // the kernel's ticks, printed beside the clocks' total as a cross-check.
  double statSeconds() const {
    double total = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const pid_t pid : pids_) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(in, line);
      const std::size_t end = line.rfind(')');
      if (end == std::string::npos) continue;
      std::stringstream fields(line.substr(end + 2));
      std::string field;
      // Fields 3.. after the name; utime and stime are fields 14 and 15.
      for (int i = 3; i <= 13 && fields >> field; ++i) {
      }
      long utime = 0, stime = 0;
      fields >> utime >> stime;
      total += static_cast<double>(utime + stime) / static_cast<double>(ticks);
    }
    return total;
  }

 private:
  std::vector<pid_t> pids_;
  std::vector<clockid_t> clocks_;
};

// The wake-ups of every thread of the controller's processes: the count of
// times each went to sleep of its own accord (voluntary context switches),
// which it ends by waking, by thread id.
class ThreadWakeUps {
 public:
  explicit ThreadWakeUps(const std::string& pids) {
    std::stringstream list(pids);
    for (std::string pid; std::getline(list, pid, ',');) {
      if (!pid.empty()) pids_.push_back(pid);
    }
  }

  std::map<long, long> now() const {
    std::map<long, long> counts;
    for (const std::string& pid : pids_) {
      std::error_code error;
      for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
          if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            counts[std::atol(task.path().filename().c_str())] = std::atol(line.c_str() + 24);
            break;
          }
        }
      }
    }
    return counts;
  }

  static void addDelta(std::map<long, long>& into, const std::map<long, long>& before,
                       const std::map<long, long>& after) {
    for (const auto& [tid, count] : after) {
      const auto was = before.find(tid);
      into[tid] += count - (was == before.end() ? 0 : was->second);
    }
  }

 private:
  std::vector<std::string> pids_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

// The client's own time between two queries: it sleeps, so that the
// processors may go idle as they do beside a polling script.
void pause(int us) {
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

double timeOne(const std::function<bool()>& query, bool& good) {
  const Clock::time_point start = Clock::now();
  good = query();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::function<bool()> echoLine(Line& line, const std::string& text) {
  return [&line, text] {
    return line.ask(text, [](const std::string& r) { return endsWith(r, "\n"); }) == text;
  };
}

// A text command on a command port: the reply ends with the echoed command
// and ";"; a success begins with "0,{".
std::function<bool()> textCommand(Line& line, const std::string& command) {
  return [&line, command] {
    const std::string reply = line.ask(command, [&](const std::string& r) { return endsWith(r, command + ";"); });
    return reply.rfind("0,{", 0) == 0;
  };
}

// A keep-alive GET whose reply is 200 with a body holding `expected`.
std::function<bool()> httpGet(Line& line, const std::string& path, const std::string& expected) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
  return [&line, request, expected] {
    std::size_t head = std::string::npos;
    std::size_t length = std::string::npos;
    const std::string reply = line.ask(request, [&](const std::string& r) {
      if (head == std::string::npos) {
        head = r.find("\r\n\r\n");
        if (head == std::string::npos) return false;
        const std::size_t at = r.find("Content-Length:");
        if (at == std::string::npos || at > head) return true;  // judged below
        length = std::strtoul(r.c_str() + at + 15, nullptr, 10);
      }
      return length == std::string::npos || r.size() >= head + 4 + length;
    });
    return length != std::string::npos && reply.rfind("HTTP/1.1 200", 0) == 0 &&
           reply.find(expected, head) != std::string::npos;
  };
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

std::string textOption(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return "";
}

bool flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

struct Figures {
  double p50;
  double p90;
  double p99;
  double max;
};

Figures figuresOf(const Kind& k) {
  return {percentile(k.us, 0.50), percentile(k.us, 0.90), percentile(k.us, 0.99), percentile(k.us, 1.0)};
}

// A target: the kind's percentiles each at most so many times its floor's;
// 0 leaves a percentile unchecked.
struct Target {
  const char* kind;
  double p50Times;
  double p90Times;
  double p99Times;
};

// A quiet machine. The reads that cross to the data server and back, against
// the relay, from a tight loop and from a paced client: p50 1.15x and p99
// 1.6x. The reads that stay in one process, against the echo floor or, over
// HTTP, the HTTP baseline, must not get slower than they were: their bound
// holds that with a margin for the run-to-run spread.
constexpr Target kQuietTargets[] = {
    {"GetPose()", 1.15, 0, 1.6},
    {"GetAngle()", 1.15, 0, 1.6},
    {"GetPose(), paced", 1.15, 0, 1.6},
    {"GetAngle(), paced", 1.15, 0, 1.6},
    {"RobotMode()", 1.5, 0, 3.0},
    {"Modbus FC4 pose", 1.5, 0, 3.0},
    {"GET /protocol/exchange", 1.6, 0, 5.0},
};

// Every processor busy with a parallel compile, each floor measured under the
// same load: the crossing reads' p90 within 2x of the relay's, the others'
// within 3x of their floor.
constexpr Target kLoadTargets[] = {
    {"GetPose()", 0, 2.0, 0},
    {"GetAngle()", 0, 2.0, 0},
    {"GetPose(), paced", 0, 2.0, 0},
    {"GetAngle(), paced", 0, 2.0, 0},
    {"RobotMode()", 0, 3.0, 0},
    {"Modbus FC4 pose", 0, 3.0, 0},
    {"GET /protocol/exchange", 0, 3.0, 0},
    {"GET /properties/axis", 0, 3.0, 0},
};

}  // namespace

int main(int argc, char** argv) {
  const int warmup = option(argc, argv, "--warmup", 500);
  const int queries = option(argc, argv, "--queries", 5000);
  const int block = std::max(1, option(argc, argv, "--block", 50));
  const int dataPort = option(argc, argv, "--data-port", 12345);
  const int echoPort = option(argc, argv, "--echo-port", 5007);
  const int placedEchoPort = option(argc, argv, "--placed-echo-port", 5010);
  const int httpPort = option(argc, argv, "--http-port", 5008);
  const int floatingHttpPort = option(argc, argv, "--floating-http-port", 5009);
  const int relayPort = option(argc, argv, "--relay-port", 5011);
  const int pauseUs = std::max(0, option(argc, argv, "--pause-us", 100));
  const bool underLoad = flag(argc, argv, "--under-load");
  const ControllerCpu controller(textOption(argc, argv, "--controller-pids"));
  const ThreadWakeUps threads(textOption(argc, argv, "--controller-pids"));

  Line echo(echoPort);
  Line relay(relayPort);
  Line placedEcho(placedEchoPort);
  Line http(httpPort);
  Line floatingHttp(floatingHttpPort);
  Line port29999(29999);
  Line port30003(30003);
  Line data(dataPort);
  for (const Line* l : {&echo, &relay, &placedEcho, &http, &floatingHttp, &port29999, &port30003, &data}) {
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

  // The baselines come first: the ratios below divide by them, and the
  // controller's idle figures are taken while they run.
  constexpr std::size_t kFloating = 0;  // the floating echo floor
  constexpr std::size_t kPlaced = 1;    // the echo floor on the data port loop's processor
  constexpr std::size_t kRelay = 2;     // the relay floor, tight loop
  constexpr std::size_t kRelayPaced = 3;
  constexpr std::size_t kHttpBaseline = 4;
  constexpr std::size_t kBaselines = 6;
  const std::string echoed = "get joint_pos\n";
  const std::string axis = "\"axis\" : 4";
  std::vector<Kind> kinds;
  kinds.push_back({"echo floor", echoLine(echo, echoed), kFloating});
  kinds.push_back({"echo floor, placed", echoLine(placedEcho, echoed), kPlaced});
  kinds.push_back({"relay floor", echoLine(relay, echoed), kRelay});
  kinds.push_back({"relay floor, paced", echoLine(relay, echoed), kRelayPaced, 0, pauseUs});
  kinds.push_back({"HTTP baseline", httpGet(http, "/properties/axis", axis), kPlaced});
  kinds.push_back({"HTTP baseline, floating", httpGet(floatingHttp, "/properties/axis", axis), kFloating});
  // Carried by the port's command thread and the data server's exchange
  // thread.
  kinds.push_back({"GetPose()", textCommand(port29999, "GetPose()"), kRelay, 2});
  kinds.push_back({"GetAngle()", textCommand(port30003, "GetAngle()"), kRelay, 2});
  kinds.push_back({"GetPose(), paced", textCommand(port29999, "GetPose()"), kRelayPaced, 2, pauseUs});
  kinds.push_back({"GetAngle(), paced", textCommand(port30003, "GetAngle()"), kRelayPaced, 2, pauseUs});
  kinds.push_back({"RobotMode()", textCommand(port30003, "RobotMode()"), kFloating, 1});
  kinds.push_back({"Modbus FC4 pose", [&] {
                     std::uint16_t registers[kPoseRegisters];
                     return modbus_read_input_registers(modbus.get(), kPoseRegister, kPoseRegisters, registers) ==
                            kPoseRegisters;
                   }, kFloating, 1});
  kinds.push_back({"GET /protocol/exchange", httpGet(data, "/protocol/exchange", "jointCoordinate"), kHttpBaseline, 1});
  kinds.push_back({"GET /properties/axis", httpGet(data, "/properties/axis", axis), kHttpBaseline, 1});

  long failures = 0;
  const auto run = [&](Kind& k, bool keep) {
    bool good = true;
    const double us = timeOne(k.query, good);
    if (keep) k.us.push_back(us);
    if (!good && failures++ == 0) std::fprintf(stderr, "status_reads: a reply of %s was wrong\n", k.name.c_str());
    pause(k.pauseUs);
  };
  for (int i = 0; i < warmup; ++i) {
    for (Kind& k : kinds) run(k, false);
  }
  for (Kind& k : kinds) k.us.reserve(static_cast<std::size_t>(queries));

  const std::string loadAtStart = loadAverage();
  const double statAtStart = controller.statSeconds();
  const Clock::time_point timedStart = Clock::now();
  std::size_t round = 0;
  for (int done = 0; done < queries; done += block, ++round) {
    const int n = std::min(block, queries - done);
    for (std::size_t j = 0; j < kinds.size(); ++j) {
      Kind& k = kinds[(round + j) % kinds.size()];
      const std::map<long, long> wakeUpsBefore = threads.now();
      const std::int64_t cpuBefore = controller.nowNs();
      const Clock::time_point wallBefore = Clock::now();
      for (int i = 0; i < n; ++i) run(k, true);
      k.wallNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wallBefore).count();
      k.cpuNs += controller.nowNs() - cpuBefore;
      ThreadWakeUps::addDelta(k.wakeUps, wakeUpsBefore, threads.now());
    }
  }
  const double timedSeconds = std::chrono::duration<double>(Clock::now() - timedStart).count();
  const double statAtEnd = controller.statSeconds();
  const std::string loadAtEnd = loadAverage();

  std::printf("load average at start: %s\n", loadAtStart.c_str());
  std::printf("%d warm-up and %d timed queries per kind, blocks of %d, order rotated each round, %.1f s; paced "
              "kinds wait %d us after each query\n",
              warmup, queries, block, timedSeconds, pauseUs);
  const Figures httpBase = figuresOf(kinds[kHttpBaseline]);
  const auto floorOf = [&](const Kind& k) { return figuresOf(kinds[k.floor]); };
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  // The controller's idle rate (its cycle, its status threads): processor
  // time and each thread's wake-ups per wall time while the baselines ran,
  // which never reach it.
  std::int64_t idleCpu = 0, idleWall = 0;
  std::map<long, long> idleWakeUps;
  for (std::size_t i = 0; i < kBaselines; ++i) {
    idleCpu += kinds[i].cpuNs;
    idleWall += kinds[i].wallNs;
    for (const auto& [tid, count] : kinds[i].wakeUps) idleWakeUps[tid] += count;
  }
  const double idleRate = idleWall > 0 ? static_cast<double>(idleCpu) / static_cast<double>(idleWall) : 0.0;
  // Per query of k, over the idle rate: the wake-ups of the `road` threads
  // that woke most (those that carry the query), and of all the others.
  const auto wakeUpsOf = [&](const Kind& k) {
    const double count = k.us.empty() ? 1.0 : static_cast<double>(k.us.size());
    std::vector<double> perThread;
    for (const auto& [tid, woke] : k.wakeUps) {
      const auto idle = idleWakeUps.find(tid);
      const double idleWoke = idle == idleWakeUps.end() || idleWall == 0
                                  ? 0.0
                                  : static_cast<double>(idle->second) * static_cast<double>(k.wallNs) /
                                        static_cast<double>(idleWall);
      perThread.push_back((static_cast<double>(woke) - idleWoke) / count);
    }
    std::sort(perThread.begin(), perThread.end(), std::greater<>());
    double road = 0, others = 0;
    for (std::size_t i = 0; i < perThread.size(); ++i) {
      (i < static_cast<std::size_t>(k.road) ? road : others) += perThread[i];
    }
    return std::make_pair(road, others);
  };
  std::printf("%-24s %8s %8s %8s %8s | %-33s | %-17s | %-18s | %s\n", "", "", "", "", "", "x its floor",
              "x HTTP baseline", "controller cpu us", "wake-ups/query");
  std::printf("%-24s %8s %8s %8s %8s | %-6s %8s %8s %8s | %8s %8s | %8s %9s | %6s %7s\n", "kind", "p50 us",
              "p90 us", "p99 us", "max us", "floor", "p50", "p90", "p99", "p50", "p99", "/query", "over idle", "road",
              "others");
  for (const Kind& k : kinds) {
    const Figures f = figuresOf(k);
    const Figures floor = floorOf(k);
    const double count = k.us.empty() ? 1.0 : static_cast<double>(k.us.size());
    const double cpu = static_cast<double>(k.cpuNs) / 1000.0 / count;
    const double overIdle = (static_cast<double>(k.cpuNs) - idleRate * static_cast<double>(k.wallNs)) / 1000.0 / count;
    const auto [road, others] = wakeUpsOf(k);
    const char* floorName = k.floor == kPlaced           ? "placed"
                            : k.floor == kFloating     ? "echo"
                            : k.floor == kHttpBaseline ? "http"
                                                       : "relay";
    std::printf("%-24s %8.1f %8.1f %8.1f %8.1f | %-6s %8.2f %8.2f %8.2f | %8.2f %8.2f | %8.1f %9.1f | %6.2f %7.2f\n",
                k.name.c_str(), f.p50, f.p90, f.p99, f.max, floorName, ratio(f.p50, floor.p50), ratio(f.p90, floor.p90),
                ratio(f.p99, floor.p99), ratio(f.p50, httpBase.p50), ratio(f.p99, httpBase.p99), cpu, overIdle, road,
                others);
  }
  if (controller.any()) {
    std::int64_t all = 0;
    for (const Kind& k : kinds) all += k.cpuNs;
    std::printf("controller cpu: idle %.3f processors; timed blocks %.3f s by the process clocks, the whole timed run "
                "%.2f s by /proc/<pid>/stat utime+stime\n",
                idleRate, static_cast<double>(all) / 1e9, statAtEnd - statAtStart);
  } else {
    std::printf("controller cpu: not measured (no --controller-pids)\n");
  }
  std::printf("load average at end: %s\n", loadAtEnd.c_str());
  std::printf("wrong or missing replies: %ld\n", failures);

  bool within = failures == 0;
  std::printf("targets: %s\n", underLoad ? "under load (every processor busy beside the run)" : "quiet machine");
  // " p50 1.234x (at most 2.0x)", with " MISSED" when over; "" when unchecked.
  const auto check = [](const char* what, double value, double limit, bool& pass) {
    if (limit <= 0) return std::string();
    char text[96];
    std::snprintf(text, sizeof text, " %s %.3fx (at most %.2fx)%s", what, value, limit,
                  value <= limit ? "" : " MISSED");
    pass = pass && value <= limit;
    return std::string(text);
  };
  const auto checkAll = [&](const Target* begin, const Target* end) {
    for (const Target* t = begin; t != end; ++t) {
      const auto k = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& x) { return x.name == t->kind; });
      const Figures f = figuresOf(*k);
      const Figures floor = floorOf(*k);
      bool pass = true;
      std::string line = check("p50", ratio(f.p50, floor.p50), t->p50Times, pass);
      line += check("p90", ratio(f.p90, floor.p90), t->p90Times, pass);
      line += check("p99", ratio(f.p99, floor.p99), t->p99Times, pass);
      within = within && pass;
      const char* floorName = k->floor == kPlaced           ? "the echo floor on the data port loop's processor"
                              : k->floor == kFloating     ? "the echo floor, floating"
                              : k->floor == kHttpBaseline ? "the HTTP baseline on the data port loop's processor"
                              : k->floor == kRelay    ? "the relay floor"
                                                      : "the relay floor, paced";
      std::printf("%s %s:%s %s\n", pass ? "PASS" : "FAIL", t->kind, line.c_str(), floorName);
    }
  };
  if (underLoad) {
    checkAll(std::begin(kLoadTargets), std::end(kLoadTargets));
  } else {
    checkAll(std::begin(kQuietTargets), std::end(kQuietTargets));
  }
  std::printf("%s\n", within ? "PASS" : "FAIL");
  return within ? 0 : 1;
}
