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
// data port. A slave of libmodbus alone (the Modbus floor) is timed beside
// them against the echo floor, and the Modbus read against it too: what the
// protocol and the library cost, whichever slave answers. Every kind, the
// baselines included, is timed the same way: one request, then its whole
// reply, on one persistent connection per port (the two kinds of 30003 share
// its connection, so do the two of the data port).
// Kinds run in blocks, round after round, the order rotated each round, so
// that a drift of the machine's load falls on every kind alike.
// The relay floor, GetPose() and GetAngle() run twice: from a tight loop, and
// from a client that waits --pause-us (100 us) between queries, as a polling
// script spends its own time; the paced kinds are divided by the paced relay.
// Prints p50/p90/p99/max per kind and its ratios to its floor and the HTTP
// baseline; the processor time the stack (the processes given by
// --stack-pids and all their descendants, every thread) spent per query of
// each kind and the wake-ups per query of the threads that carry the query
// and of all the others; the same per process and per thread of the stack;
// the load average at the start and the end, and a pass line per target;
// exits 1 when a target is missed or a reply is wrong. The targets of a
// quiet machine by default; with --under-load (a parallel compile on every
// processor beside the run) the p90 within a bound of its floor measured
// under that load; with --no-verdict none (a diagnostic stack).
//   status_reads [--warmup N] [--queries N] [--block N] [--pause-us N]
//                [--data-port P] [--echo-port P] [--placed-echo-port P]
//                [--relay-port P] [--http-port P] [--floating-http-port P] [--modbus-floor-port P]
//                [--stack-pids PID,PID...] [--under-load] [--no-verdict]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <modbus.h>

#include <algorithm>
#include <cmath>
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
#include <tuple>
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

// A thread's processor time and wake-ups, counted since its start or over a
// span.
struct ThreadCount {
  std::int64_t cpuNs = 0;
  long wakeUps = 0;
};
using ThreadCounts = std::map<long, ThreadCount>;  // by thread id

// One kind of query: its name, and one query that says whether its reply
// was right.
// `floor`: the index of the floor kind it is divided by.
// `road`: how many of the stack's threads carry one query (each wakes once
// for it); the wake-ups of the others are printed.
// `pauseUs`: the client's own time after each query, not timed.
// `wallNs`: the wall time of the kind's timed blocks; `threads`: per thread
// of the stack, its processor time and wake-ups in those blocks.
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
  std::int64_t wallNs = 0;
  std::int64_t spanNs = 0;
  ThreadCounts threads;
};

// Whose a thread is: its process's name and pid, and its own name.
struct ThreadName {
  long pid = 0;
  std::string process;
  std::string thread;
};

// The threads of the stack: every thread of the given processes and of all
// their descendants, found afresh at each look (a process the stack starts
// later is counted from its start). Per thread, its processor time (the first
// field of /proc/<pid>/task/<tid>/schedstat, in nanoseconds, where stat
// counts in ticks of 10 ms) and its wake-ups: the times it went to sleep of
// its own accord (voluntary context switches), each ended by a wake-up.

class StackThreads {
 public:
  explicit StackThreads(const std::string& pids) {
    std::stringstream list(pids);
    for (std::string pid; std::getline(list, pid, ',');) {
      if (std::atol(pid.c_str()) > 0) roots_.push_back(std::atol(pid.c_str()));
    }
  }
  bool any() const { return !roots_.empty(); }

  ThreadCounts now() {
    ThreadCounts counts;
    std::vector<long> pending = roots_;
    std::vector<long> seen;
    while (!pending.empty()) {
      const long pid = pending.back();
      pending.pop_back();
      if (std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
      seen.push_back(pid);
      const std::string folder = "/proc/" + std::to_string(pid) + "/task";
      std::error_code error;
      for (const auto& task : std::filesystem::directory_iterator(folder, error)) {
        const long tid = std::atol(task.path().filename().c_str());
        ThreadCount count;
        if (!read(task.path(), count)) continue;
        counts[tid] = count;
        if (names_.find(tid) == names_.end()) names_[tid] = nameOf(pid, task.path());
        std::ifstream children(task.path() / "children");
        for (long child; children >> child;) pending.push_back(child);
      }
    }
    return counts;
  }

  const ThreadName& name(long tid) const {
    static const ThreadName unknown{0, "?", "?"};
    const auto found = names_.find(tid);
    return found == names_.end() ? unknown : found->second;
  }

  static void addDelta(ThreadCounts& into, const ThreadCounts& before, const ThreadCounts& after) {
    for (const auto& [tid, count] : after) {
      const auto was = before.find(tid);
      ThreadCount& sum = into[tid];
      sum.cpuNs += count.cpuNs - (was == before.end() ? 0 : was->second.cpuNs);
      sum.wakeUps += count.wakeUps - (was == before.end() ? 0 : was->second.wakeUps);
    }
  }

 private:
  static bool read(const std::filesystem::path& task, ThreadCount& count) {
    std::ifstream schedstat(task / "schedstat");
    if (!(schedstat >> count.cpuNs)) return false;
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        count.wakeUps = std::atol(line.c_str() + 24);
        return true;
      }
    }
    return false;
  }

  static std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
  }

  static ThreadName nameOf(long pid, const std::filesystem::path& task) {
    const std::string process = firstLine("/proc/" + std::to_string(pid) + "/comm") + " " + std::to_string(pid);
    return {pid, process, firstLine(task / "comm")};
  }

  std::vector<long> roots_;
  std::map<long, ThreadName> names_;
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
  const int modbusFloorPort = option(argc, argv, "--modbus-floor-port", 5012);
  const int pauseUs = std::max(0, option(argc, argv, "--pause-us", 100));
  const bool underLoad = flag(argc, argv, "--under-load");
  const bool verdict = !flag(argc, argv, "--no-verdict");
  StackThreads stack(textOption(argc, argv, "--stack-pids"));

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
  std::unique_ptr<modbus_t, void (*)(modbus_t*)> modbusFloor(modbus_new_tcp("127.0.0.1", modbusFloorPort), modbus_free);
  if (!modbusFloor || modbus_connect(modbusFloor.get()) != 0) {
    std::fprintf(stderr, "status_reads: cannot connect to the Modbus floor on %d\n", modbusFloorPort);
    return 1;
  }
  const auto readPose = [](modbus_t* master) {
    return [master] {
      std::uint16_t registers[kPoseRegisters];
      return modbus_read_input_registers(master, kPoseRegister, kPoseRegisters, registers) == kPoseRegisters;
    };
  };

  // The baselines come first: the ratios below divide by them, and the
  // controller's idle figures are taken while they run.
  constexpr std::size_t kFloating = 0;  // the floating echo floor
  constexpr std::size_t kPlaced = 1;    // the echo floor on the data port loop's processor
  constexpr std::size_t kRelay = 2;     // the relay floor, tight loop
  constexpr std::size_t kRelayPaced = 3;
  constexpr std::size_t kHttpBaseline = 4;
  constexpr std::size_t kModbusFloor = 6;
  constexpr std::size_t kBaselines = 7;
  const std::string echoed = "get joint_pos\n";
  const std::string axis = "\"axis\" : 4";
  std::vector<Kind> kinds;
  kinds.push_back({"echo floor", echoLine(echo, echoed), kFloating});
  kinds.push_back({"echo floor, placed", echoLine(placedEcho, echoed), kPlaced});
  kinds.push_back({"relay floor", echoLine(relay, echoed), kRelay});
  kinds.push_back({"relay floor, paced", echoLine(relay, echoed), kRelayPaced, 0, pauseUs});
  kinds.push_back({"HTTP baseline", httpGet(http, "/properties/axis", axis), kPlaced});
  kinds.push_back({"HTTP baseline, floating", httpGet(floatingHttp, "/properties/axis", axis), kFloating});
  kinds.push_back({"Modbus floor", readPose(modbusFloor.get()), kFloating});
  // Carried by the port's command thread and the data server's exchange
  // thread.
  kinds.push_back({"GetPose()", textCommand(port29999, "GetPose()"), kRelay, 2});
  kinds.push_back({"GetAngle()", textCommand(port30003, "GetAngle()"), kRelay, 2});
  kinds.push_back({"GetPose(), paced", textCommand(port29999, "GetPose()"), kRelayPaced, 2, pauseUs});
  kinds.push_back({"GetAngle(), paced", textCommand(port30003, "GetAngle()"), kRelayPaced, 2, pauseUs});
  kinds.push_back({"RobotMode()", textCommand(port30003, "RobotMode()"), kFloating, 1});
  kinds.push_back({"Modbus FC4 pose", readPose(modbus.get()), kFloating, 1});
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
  const Clock::time_point timedStart = Clock::now();
  std::size_t round = 0;
  for (int done = 0; done < queries; done += block, ++round) {
    const int n = std::min(block, queries - done);
    for (std::size_t j = 0; j < kinds.size(); ++j) {
      Kind& k = kinds[(round + j) % kinds.size()];
      // The counts of a block span from the middle of the look before it to
      // the middle of the look after it: a look reads thread after thread.
      const Clock::time_point lookBefore = Clock::now();
      const ThreadCounts before = stack.now();
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < n; ++i) run(k, true);
      const Clock::time_point end = Clock::now();
      const ThreadCounts after = stack.now();
      const Clock::time_point lookAfter = Clock::now();
      k.wallNs += std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
      k.spanNs += std::chrono::duration_cast<std::chrono::nanoseconds>((end - start) + (start - lookBefore) / 2 +
                                                                       (lookAfter - end) / 2)
                      .count();
      StackThreads::addDelta(k.threads, before, after);
    }
  }
  const double timedSeconds = std::chrono::duration<double>(Clock::now() - timedStart).count();
  const std::string loadAtEnd = loadAverage();

  std::printf("load average at start: %s\n", loadAtStart.c_str());
  std::printf("%d warm-up and %d timed queries per kind, blocks of %d, order rotated each round, %.1f s; paced "
              "kinds wait %d us after each query\n",
              warmup, queries, block, timedSeconds, pauseUs);
  const Figures httpBase = figuresOf(kinds[kHttpBaseline]);
  const auto floorOf = [&](const Kind& k) { return figuresOf(kinds[k.floor]); };
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  // The stack's idle rates (its cycle, its status threads, its logs), thread
  // by thread: processor time and wake-ups per span while the baselines ran,
  // which never reach it.
  ThreadCounts idle;
  std::int64_t idleSpan = 0;
  for (std::size_t i = 0; i < kBaselines; ++i) {
    idleSpan += kinds[i].spanNs;
    for (const auto& [tid, count] : kinds[i].threads) {
      idle[tid].cpuNs += count.cpuNs;
      idle[tid].wakeUps += count.wakeUps;
    }
  }
  // Per query of k, over the thread's idle rate: its processor time in us
  // and its wake-ups.
  struct PerQuery {
    double cpuUs = 0;
    double wakeUps = 0;
  };
  const auto perQuery = [&](const Kind& k, long tid, const ThreadCount& count) {
    const double n = k.us.empty() ? 1.0 : static_cast<double>(k.us.size());
    const auto was = idle.find(tid);
    const double share = idleSpan > 0 ? static_cast<double>(k.spanNs) / static_cast<double>(idleSpan) : 0.0;
    const ThreadCount idleCount = was == idle.end() ? ThreadCount{} : was->second;
    return PerQuery{(static_cast<double>(count.cpuNs) - static_cast<double>(idleCount.cpuNs) * share) / 1000.0 / n,
                    (static_cast<double>(count.wakeUps) - static_cast<double>(idleCount.wakeUps) * share) / n};
  };
  // The whole stack per query of k: processor time as measured and over
  // idle, and the wake-ups over idle of the `road` threads that woke most
  // (those that carry the query) and of all the others.
  struct Totals {
    double cpuUs = 0;
    double cpuOverIdleUs = 0;
    double road = 0;
    double others = 0;
  };
  const auto totalsOf = [&](const Kind& k) {
    Totals t;
    const double n = k.us.empty() ? 1.0 : static_cast<double>(k.us.size());
    std::vector<double> wakeUps;
    for (const auto& [tid, count] : k.threads) {
      const PerQuery q = perQuery(k, tid, count);
      t.cpuUs += static_cast<double>(count.cpuNs) / 1000.0 / n;
      t.cpuOverIdleUs += q.cpuUs;
      wakeUps.push_back(q.wakeUps);
    }
    std::sort(wakeUps.begin(), wakeUps.end(), std::greater<>());
    for (std::size_t i = 0; i < wakeUps.size(); ++i) {
      (i < static_cast<std::size_t>(k.road) ? t.road : t.others) += wakeUps[i];
    }
    return t;
  };
  std::printf("%-24s %8s %8s %8s %8s | %-33s | %-17s | %-18s | %s\n", "", "", "", "", "", "x its floor",
              "x HTTP baseline", "stack cpu us", "wake-ups/query");
  std::printf("%-24s %8s %8s %8s %8s | %-6s %8s %8s %8s | %8s %8s | %8s %9s | %6s %7s\n", "kind", "p50 us",
              "p90 us", "p99 us", "max us", "floor", "p50", "p90", "p99", "p50", "p99", "/query", "over idle", "road",
              "others");
  for (const Kind& k : kinds) {
    const Figures f = figuresOf(k);
    const Figures floor = floorOf(k);
    const Totals t = totalsOf(k);
    const char* floorName = k.floor == kPlaced           ? "placed"
                            : k.floor == kFloating     ? "echo"
                            : k.floor == kHttpBaseline ? "http"
                                                       : "relay";
    std::printf("%-24s %8.1f %8.1f %8.1f %8.1f | %-6s %8.2f %8.2f %8.2f | %8.2f %8.2f | %8.1f %9.1f | %6.2f %7.2f\n",
                k.name.c_str(), f.p50, f.p90, f.p99, f.max, floorName, ratio(f.p50, floor.p50), ratio(f.p90, floor.p90),
                ratio(f.p99, floor.p99), ratio(f.p50, httpBase.p50), ratio(f.p99, httpBase.p99), t.cpuUs,
                t.cpuOverIdleUs, t.road, t.others);
  }
  {
    const auto read =
        std::find_if(kinds.begin(), kinds.end(), [](const Kind& k) { return k.name == "Modbus FC4 pose"; });
    const Figures f = figuresOf(*read);
    const Figures floor = figuresOf(kinds[kModbusFloor]);
    std::printf("Modbus FC4 pose against the Modbus floor (libmodbus alone): p50 %.2fx p90 %.2fx p99 %.2fx\n",
                ratio(f.p50, floor.p50), ratio(f.p90, floor.p90), ratio(f.p99, floor.p99));
  }
  if (stack.any()) {
    // Per process and per thread: processor time (us) and wake-ups per query
    // of each of the stack's kinds over the idle rate, and the idle rate
    // itself per second. Threads are listed when one of their figures is
    // not negligible.
    const char* const labels[] = {"GetPose", "GetAngle", "GetPose pc", "GetAngle pc", "RobotMode", "Modbus FC4",
                                  "/exchange", "/axis"};
    struct Row {
      std::string process;
      std::string thread;
      ThreadCount idleCount;
      std::vector<PerQuery> perKind;
    };
    std::map<std::pair<std::string, std::string>, Row> processes;
    std::vector<Row> threadRows;
    std::map<long, bool> anyThread;
    for (std::size_t i = kBaselines; i < kinds.size(); ++i) {
      for (const auto& [tid, count] : kinds[i].threads) anyThread[tid] = true;
    }
    const double idleSeconds = static_cast<double>(idleSpan) / 1e9;
    double idleCpu = 0;
    for (const auto& [tid, present] : anyThread) {
      const ThreadName& name = stack.name(tid);
      Row row{name.process, name.thread + " " + std::to_string(tid), idle[tid], {}};
      idleCpu += static_cast<double>(idle[tid].cpuNs);
      bool notable = idleSeconds > 0 && static_cast<double>(row.idleCount.cpuNs) / 1000.0 / idleSeconds >= 1000.0;
      Row& process = processes[{name.process, ""}];
      process.process = name.process;
      process.idleCount.cpuNs += row.idleCount.cpuNs;
      process.idleCount.wakeUps += row.idleCount.wakeUps;
      process.perKind.resize(kinds.size() - kBaselines);
      for (std::size_t i = kBaselines; i < kinds.size(); ++i) {
        const auto found = kinds[i].threads.find(tid);
        const PerQuery q = found == kinds[i].threads.end() ? PerQuery{} : perQuery(kinds[i], tid, found->second);
        row.perKind.push_back(q);
        process.perKind[i - kBaselines].cpuUs += q.cpuUs;
        process.perKind[i - kBaselines].wakeUps += q.wakeUps;
        notable = notable || std::abs(q.cpuUs) >= 0.5 || std::abs(q.wakeUps) >= 0.02;
      }
      if (notable) threadRows.push_back(std::move(row));
    }
    const auto printRow = [&](const std::string& who, const Row& row) {
      std::printf("%-40.40s %9.0f %7.1f |", who.c_str(),
                  idleSeconds > 0 ? static_cast<double>(row.idleCount.cpuNs) / 1000.0 / idleSeconds : 0.0,
                  idleSeconds > 0 ? static_cast<double>(row.idleCount.wakeUps) / idleSeconds : 0.0);
      for (const PerQuery& q : row.perKind) std::printf(" %6.1f %5.2f |", q.cpuUs, q.wakeUps);
      std::printf("\n");
    };
    const auto printHead = [&](const char* what) {
      std::printf("%-40s %9s %7s |", what, "idle us/s", "wake/s");
      for (const char* label : labels) std::printf(" %-12s |", label);
      std::printf("\n%-40s %9s %7s |", "", "", "");
      for (std::size_t i = 0; i < std::size(labels); ++i) std::printf(" %6s %5s |", "cpu us", "wakes");
      std::printf("\n");
    };
    std::printf("stack per query, over idle: processor time (cpu us) and wake-ups per query of each kind; the "
                "idle rate per second beside (\"pc\": paced)\n");
    printHead("process");
    for (const auto& [key, row] : processes) printRow(row.process, row);
    printHead("thread (process, name, id)");
    std::sort(threadRows.begin(), threadRows.end(),
              [](const Row& a, const Row& b) { return std::tie(a.process, a.thread) < std::tie(b.process, b.thread); });
    for (const Row& row : threadRows) printRow(row.process + "/" + row.thread, row);
    std::printf("stack: %zu processes, %zu threads; idle %.3f processors\n", processes.size(), anyThread.size(),
                idleSeconds > 0 ? idleCpu / 1e9 / idleSeconds : 0.0);
  } else {
    std::printf("stack: not measured (no --stack-pids)\n");
  }
  std::printf("load average at end: %s\n", loadAtEnd.c_str());
  std::printf("wrong or missing replies: %ld\n", failures);
  if (!verdict) {
    std::printf("targets: none (a diagnostic run, no verdict)\n");
    return failures == 0 ? 0 : 1;
  }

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
