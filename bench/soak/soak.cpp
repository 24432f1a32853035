// Long mixed load on the whole stack (the stand-in PLC host with the data
// server and kernel, and brevan), run by bench/soak.sh inside the isolation
// harness:
//   soak <host pid> <brevan pid> <minutes> <work dir>
// The work dir holds the host's standard error (host.stderr) and output
// (host.stdout), and receives the ledger of the settings the soak wrote
// (settings_ledger.txt). An idle minute, then move, script, garbage-and-drop
// and stop phases in turn until the time is up, each ending at a quiescent
// point (every soak client closed, 2 s of quiet) where the stack's processes
// and System V objects are sampled. Prints a table of the samples and one
// pass/fail line; exit 0 on pass.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "lib/common/plugin/plugin_base.h"
#include "lib/common/protocol/queue_message.h"
#include "bench/command_load/feedback_clients.h"
#include "install_paths.h"
#include "bench/command_load/load_stats.h"
#include "sim/log_reader/log_queue_reader.h"
#include "bench/command_load/stack_clients.h"

namespace zelor::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kIdle = 60s;
constexpr auto kPhase = 40s;
constexpr auto kQuiet = 2s;
constexpr auto kQueueRunEmpty = 60s;
constexpr int kFeedbackClients = 10;
constexpr double kGapLimitMs = 12.0;
// The gaps against the stand-alone cycle's in the same run. A cycle that
// waits W ms makes a gap of at most a period + W: the longest wait that
// cannot by itself push a gap over the limit.
constexpr double kGapRatio = 1.25;
constexpr double kPeriodMs = 4.0;
constexpr double kWaitLimitMs = kGapLimitMs - kPeriodMs;
constexpr double kRssSlopePerHour = 0.01;
constexpr double kRssRiseFraction = 0.05;
constexpr long kRssRiseKiB = 4 * 1024;
// The idle sample and the four of the first round; the slope is fitted from
// the last of them on.
constexpr std::size_t kFirstRoundSamples = 4;
constexpr const char* kStatusSocket = "zelor.modbus.rtu_status";
// The log channel of the packet exchange's lines, brevan's and the data
// server's alike. The soak reads every log channel, as the log viewer does on
// a controller: unread, their queues would fill up during the run.
constexpr int kExchangeLogChannel = 15;
constexpr int kLogChannels = 16;
constexpr int kKernelLogQueueKey = 1234;
// The script client's project (bench/soak.sh installs it).
constexpr const char* kScriptProject = "soakscript";
constexpr auto kScriptWindDown = 60s;
// Kernel entries of the script client: the plug-in's start queues the
// program's CP, common PTP ratios, jump parameters, user and tool frames;
// each MoveJ without a CP option queues the CP, then the move.
constexpr long kScriptStartEntries = 5;
constexpr long kScriptEntriesPerMove = 2;
// The request channel's semaphore set (project id 11 on the key file): the
// plug-in raises semaphore 2k of its client k = 4 once at every start, and
// nobody waits on it; it is expected to count the script starts.
constexpr int kSemlibProjectId = 11;
constexpr std::size_t kPluginStartSem = 8;
// Table cells of the Modbus slave that nothing of the stack reads: the
// soak's writes go there (the operator panel's block is 1300-1572, the
// remote control's coils are read in Modbus mode only).
constexpr std::uint16_t kModbusScratch = 9000;

// ---------------------------------------------------------------- stack

struct Process {
  int pid = 0;
  std::string name;
};

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int parentOf(int pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  int parent = -1;
  fields >> state >> parent;
  return parent;
}

bool alive(int pid) {
  return kill(pid, 0) == 0 && readText("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos;
}

std::string commOf(int pid) {
  std::string name = readText("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The roots and every process they started, and the script interpreter
// (started through a shell that exits, so its parent is the namespace's init).
std::vector<Process> stackProcesses(const std::vector<int>& roots) {
  std::map<int, int> parents;
  if (DIR* dir = opendir("/proc")) {
    while (const dirent* e = readdir(dir)) {
      const int pid = std::atoi(e->d_name);
      if (pid > 0) parents[pid] = parentOf(pid);
    }
    closedir(dir);
  }
  std::vector<Process> out;
  for (const auto& [pid, parent] : parents) {
    const std::string name = commOf(pid);
    if (name.rfind("lua", 0) == 0 && alive(pid)) {
      out.push_back({pid, name});
      continue;
    }
    for (int p = pid; p > 1; p = parents.count(p) ? parents[p] : -1) {
      if (std::find(roots.begin(), roots.end(), p) != roots.end()) {
        out.push_back({pid, name});
        break;
      }
    }
  }
  return out;
}

// Script interpreters running now.
int luaProcesses() {
  int n = 0;
  if (DIR* dir = opendir("/proc")) {
    while (const dirent* e = readdir(dir)) {
      const int pid = std::atoi(e->d_name);
      if (pid > 0 && commOf(pid).rfind("lua", 0) == 0 && alive(pid)) ++n;
    }
    closedir(dir);
  }
  return n;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// ---------------------------------------------------------------- port table

struct Listener {
  std::string kind;   // tcp, udp, unix
  std::string where;  // port number, or the local socket's name
  std::string process;
};

// Listening sockets of the stack's processes, from `ss -ltnuxp`.
std::vector<Listener> listeners(const std::vector<Process>& stack) {
  std::set<int> pids;
  for (const Process& p : stack) pids.insert(p.pid);
  std::vector<Listener> out;
  std::istringstream lines(run("ss -ltnuxpH 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string netid, state, recvq, sendq, local, peer;
    fields >> netid >> state >> recvq >> sendq >> local >> peer;
    std::string rest;
    std::getline(fields, rest);
    // users:(("name",pid=N,fd=M),...)
    bool ours = false;
    std::string process;
    for (std::size_t at = rest.find("(\""); at != std::string::npos; at = rest.find("(\"", at + 2)) {
      const std::size_t close = rest.find('"', at + 2);
      const std::size_t pid = rest.find("pid=", at);
      if (close == std::string::npos || pid == std::string::npos) break;
      if (pids.count(std::atoi(rest.c_str() + pid + 4))) {
        ours = true;
        process = rest.substr(at + 2, close - at - 2);
      }
    }
    if (!ours) continue;
    Listener l;
    if (netid == "tcp" || netid == "udp") {
      l.kind = netid;
      l.where = local.substr(local.rfind(':') + 1);
    } else if (netid.rfind("u_", 0) == 0) {
      l.kind = "unix";
      l.where = local;
    } else {
      continue;
    }
    l.process = process;
    if (std::none_of(out.begin(), out.end(), [&](const Listener& o) { return o.kind == l.kind && o.where == l.where; }))
      out.push_back(l);
  }
  return out;
}

// Which soak client plays each listener.
const std::map<std::string, std::string>& roleTable() {
  static const std::map<std::string, std::string> roles = {
      {"tcp:29999", "command client: moves, RunScript/StopScript, settings commands, garbage, split, overlong, "
                    "mid-command close"},
      {"tcp:30003", "command client: moves, settings commands, garbage, split, overlong, mid-command close"},
      {"tcp:30004", "ten readers, a stalled reader, mid-packet close, an eleventh client, reconnects"},
      {"tcp:30005", "ten readers, a stalled reader, mid-packet close, an eleventh client, reconnects"},
      {"tcp:30006", "ten readers, a stalled reader, mid-packet close, an eleventh client, reconnects"},
      {"tcp:12345", "HTTP: GET routes, valid POSTs, settings writes, script start, bad JSON, over-limit bodies, "
                    "garbage request lines, slow headers"},
      {"tcp:502", "Modbus TCP: table reads, writes (FC 5/6/15/16) read back, garbage ADUs, mid-request closes"},
      {std::string("unix:@") + kStatusSocket, "RTU status requests, garbage frames, mid-frame closes"},
      {"tcp:22001", "file server: GET, garbage request lines, mid-request closes"},
      {"tcp:6000", "app relay: garbage frames, mid-frame closes, reconnects"},
      {"tcp:8080", "conveyor server: garbage messages, mid-message closes, reconnects"},
      {"tcp:8888", "vision pose server: garbage messages, mid-message closes, reconnects"},
      {"tcp:11000", "kernel log stream: reads, garbage sends (discarded), mid-stream closes, reconnects"},
  };
  return roles;
}

std::string keyOf(const Listener& l) { return l.kind + ":" + l.where; }

// ---------------------------------------------------------------- samples

struct ProcessSample {
  long rssKiB = 0;
  int fds = 0;
  int threads = 0;
};

struct IpcSample {
  std::map<std::string, long> queues;                  // key -> message count
  std::set<std::string> segments;                      // keys
  std::map<std::string, std::vector<int>> semaphores;  // key -> values
};

struct Sample {
  std::string label;
  double minutes = 0;
  std::map<std::string, ProcessSample> processes;  // by name
  IpcSample ipc;
  double longestGapMs = -1;
  double gapP50Ms = -1;
  double gapP99Ms = -1;
  // Since the previous sample.
  double windowGapMs = -1;
  double longestCycleMs = -1;
  double waitedCycleMs = -1;
  double cycleProcessorMs = -1;
  // The stand-alone cycle's, at the same moment.
  double baseP50Ms = -1;
  double baseP99Ms = -1;
  double baseLongestMs = -1;
  double baseWindowGapMs = -1;
  long long baseLongGaps = -1;
  long long overruns = -1;
  long long longGaps = -1;
  int scriptStarts = 0;  // before the sample
};

ProcessSample sampleProcess(int pid) {
  ProcessSample s;
  const std::string base = "/proc/" + std::to_string(pid);
  std::istringstream status(readText(base + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rssKiB = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) s.threads = std::atoi(line.c_str() + 8);
  }
  if (DIR* dir = opendir((base + "/fd").c_str())) {
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++s.fds;
    }
    closedir(dir);
  }
  return s;
}

IpcSample sampleIpc() {
  IpcSample s;
  auto rows = [](const char* path) {
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(readText(path));
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::vector<std::string> row;
      for (std::string f; fields >> f;) row.push_back(f);
      if (row.size() > 4) out.push_back(row);
    }
    return out;
  };
  // key msqid perms cbytes qnum ...
  for (const auto& r : rows("/proc/sysvipc/msg")) s.queues[r[0]] = std::atol(r[4].c_str());
  for (const auto& r : rows("/proc/sysvipc/shm")) s.segments.insert(r[0]);
  // key semid perms nsems ...
  for (const auto& r : rows("/proc/sysvipc/sem")) {
    const int id = std::atoi(r[1].c_str());
    const int count = std::atoi(r[3].c_str());
    std::vector<unsigned short> values(static_cast<std::size_t>(std::max(count, 0)));
    std::vector<int> out;
    if (count > 0 && semctl(id, 0, GETALL, values.data()) == 0) out.assign(values.begin(), values.end());
    s.semaphores[r[0]] = out;
  }
  return s;
}

// The number after the first `what` at or after `from`, or -1.
double numberAfter(const std::string& text, const char* what, std::size_t from = 0) {
  const std::size_t at = text.find(what, from);
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + std::strlen(what));
}

// The host's counters: SIGUSR2, then its report lines from its standard error.
void sampleHost(int hostPid, const std::string& hostStderr, Sample& s) {
  const std::size_t before = readText(hostStderr).size();
  kill(hostPid, SIGUSR2);
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(20ms);
    const std::string text = readText(hostStderr);
    if (text.size() <= before) continue;
    const std::string fresh = text.substr(before);
    const std::size_t gap = fresh.find("longest gap between cycle starts ");
    const std::size_t cyc = fresh.find("plc host: cycles ");
    const std::size_t window = fresh.find("since the last report longest gap ");
    if (gap == std::string::npos || cyc == std::string::npos || window == std::string::npos) continue;
    const auto figure = [&](const char* what, std::size_t from) { return numberAfter(fresh, what, from) / 1000.0; };
    s.windowGapMs = figure("since the last report longest gap ", 0);
    s.longestCycleMs = figure("longest cycle ", window);
    s.waitedCycleMs = figure("longest wait in a cycle ", window);
    s.cycleProcessorMs = figure("most processor time of a cycle ", window);
    s.gapP50Ms = figure(" p50 ", gap);
    s.gapP99Ms = figure(" p99 ", gap);
    s.longestGapMs = std::atof(fresh.c_str() + gap + 33) / 1000.0;
    const std::size_t over = fresh.find("gaps over 8 ms ", gap);
    if (over != std::string::npos) s.longGaps = std::atoll(fresh.c_str() + over + 15);
    const std::size_t overruns = fresh.find("overruns ", cyc);
    if (overruns != std::string::npos) s.overruns = std::atoll(fresh.c_str() + overruns + 9);
    return;
  }
}

// The stand-alone cycle's report: SIGUSR2, then its line on its output.
void sampleBaseline(int pid, const std::string& output, Sample& s) {
  if (pid <= 0) return;
  const std::size_t before = readText(output).size();
  kill(pid, SIGUSR2);
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(20ms);
    const std::string text = readText(output);
    if (text.size() <= before) continue;
    const std::string fresh = text.substr(before);
    const std::size_t line = fresh.find("baseline cycle: gaps ");
    if (line == std::string::npos || fresh.find('\n', line) == std::string::npos) continue;
    const auto figure = [&](const char* what) { return numberAfter(fresh, what, line); };
    s.baseP50Ms = figure("p50 ") / 1000.0;
    s.baseP99Ms = figure("p99 ") / 1000.0;
    s.baseLongestMs = figure("max ") / 1000.0;
    s.baseLongGaps = static_cast<long long>(figure("over 8 ms "));
    s.baseWindowGapMs = figure("since the last report longest ") / 1000.0;
    return;
  }
}

// ---------------------------------------------------------------- queue index

// The kernel's current queued index (command 246), read with a packet of
// the soak's own on the command queue pair 102/103.
class QueueIndexReader : public PluginBase {
 public:
  QueueIndexReader() {
    request_ = msgget(ftok(zelor::paths::kLogKeyPath, kRequestQueueId), 0);
    reply_ = msgget(ftok(zelor::paths::kLogKeyPath, kReplyQueueId), 0);
  }

  std::optional<std::uint64_t> currentIndex() { return read64(alloc_GetQueuedCmdCurrentIndex()); }
  std::optional<bool> allDone() {
    Packet* p = alloc_GetCmdAllDone();
    if (p == nullptr) return std::nullopt;
    const bool done = p->length >= 3 && p->params[0] != 0;
    freePluginPacket(p);
    return done;
  }

  int processTranslate(Packet* packet) override {
    PluginBase::processTranslate(packet);
    if (request_ < 0 || reply_ < 0) return 0;
    auto out = std::make_unique<QueueMessage>();
    std::memset(out->body, 0, sizeof out->body);
    // A type of its own, far from brevan's sequence numbers.
    out->mtype = kOwnType + (++sequence_ % 1000000);
    std::memcpy(out->body, packet, sizeof(Packet));
    putRequestSentNs(out->body, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
    if (msgsnd(request_, out.get(), kQueueBodySize, IPC_NOWAIT) != 0) return 0;
    auto in = std::make_unique<QueueMessage>();
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
      if (msgrcv(reply_, in.get(), kQueueBodySize, out->mtype, IPC_NOWAIT) >= 0) {
        if (replyFailed(in->body)) return 0;
        std::memcpy(packet, in->body, sizeof(Packet));
        return 1;
      }
      std::this_thread::sleep_for(1ms);
    }
    return 0;
  }

 private:
  static constexpr long kOwnType = 0x7000000000000000L;

  std::optional<std::uint64_t> read64(Packet* p) {
    if (p == nullptr) return std::nullopt;
    std::optional<std::uint64_t> value;
    if (p->length >= 2 + 8) {
      std::uint64_t v;
      std::memcpy(&v, p->params, sizeof v);
      value = v;
    } else if (p->length >= 2 + 4) {
      std::uint32_t v;
      std::memcpy(&v, p->params, sizeof v);
      value = v;
    }
    freePluginPacket(p);
    return value;
  }

  int request_ = -1;
  int reply_ = -1;
  long sequence_ = 0;
};

// ---------------------------------------------------------------- exchange failures

// The phase kinds, by whether the load drops exchanges on purpose in them.
enum class PhaseKind { kIdle, kMove, kScript, kGarbage, kStop };
constexpr int kPhaseKinds = 5;
const char* kindName(int kind) {
  static const char* names[kPhaseKinds] = {"idle", "move", "script", "garbage", "stop"};
  return names[kind];
}

// Lines that tell of a failed or timed-out packet exchange, counted by the
// phase they came in (the quiet after a phase counts with it):
//  - brevan (log channel 15): "recv packet faild ... ret = -1" (no reply in
//    time; other ret values are slow or refused replies, counted apart),
//    "some packet Send Faild" (request queue full);
//  - the data server (log channel 15): "found an error" (its exchange loop
//    failed on a queue); (host output) "Package timeout" (the kernel did not
//    answer a request in time);
//  - late replies thrown away: "cleared a msg in responseMsq" (brevan),
//    "reply of id ... discarded" (the data server), counted apart.
class ExchangeWatch {
 public:
  struct Counts {
    long failed = 0;
    long slow = 0;
    long late = 0;
    long recordWaits = 0;  // brevan's feedback waiting for a valid record
  };

  explicit ExchangeWatch(std::string hostStdout) : hostStdout_(std::move(hostStdout)) {
    thread_ = std::thread([this] { run(); });
  }
  ~ExchangeWatch() {
    stop_ = true;
    thread_.join();
  }
  void setPhase(PhaseKind kind) {
    poll();
    phase_ = static_cast<int>(kind);
  }
  // Takes what is waiting now, then the counts.
  std::array<Counts, kPhaseKinds> counts() {
    poll();
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }
  std::vector<std::string> examples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return examples_;
  }

 private:
  void run() {
    while (!stop_) {
      poll();
      std::this_thread::sleep_for(20ms);
    }
  }

  void poll() {
    std::lock_guard<std::mutex> pollLock(pollMutex_);
    for (int channel = 0; channel < kLogChannels; ++channel) {
      const std::vector<std::string> lines = zelor::sim::drainLogChannel(channel);
      if (channel != kExchangeLogChannel) continue;
      for (const std::string& line : lines) classifyLog(line);
    }
    std::ifstream in(hostStdout_, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < offset_) offset_ = 0;  // a new file after a restart
    if (size == offset_) return;
    in.seekg(offset_);
    std::string fresh(static_cast<std::size_t>(size - offset_), '\0');
    in.read(fresh.data(), static_cast<std::streamsize>(fresh.size()));
    // Whole lines only; a part line waits for its end.
    const std::size_t last = fresh.rfind('\n');
    if (last == std::string::npos) return;
    offset_ += static_cast<std::streamoff>(last + 1);
    std::istringstream lines(fresh.substr(0, last + 1));
    for (std::string line; std::getline(lines, line);) classifyHost(line);
  }

  void classifyLog(const std::string& line) {
    if (line.find("recv packet faild") != std::string::npos) {
      const std::size_t ret = line.find("ret = ");
      const bool noReply = ret != std::string::npos && std::atol(line.c_str() + ret + 6) == -1;
      note(noReply ? &Counts::failed : &Counts::slow, line);
    } else if (line.find("some packet Send Faild") != std::string::npos ||
               line.find("found an error,retSend") != std::string::npos) {
      note(&Counts::failed, line);
    } else if (line.find("cleared a msg in responseMsq") != std::string::npos) {
      note(&Counts::late, line);
    } else if (line.find("waiting for a vaild value") != std::string::npos) {
      note(&Counts::recordWaits, line);
    }
  }

  void classifyHost(const std::string& line) {
    if (line.find("Package timeout") != std::string::npos) {
      note(&Counts::failed, line);
    } else if (line.find("[pullPackage]") != std::string::npos && line.find("discarded") != std::string::npos) {
      note(&Counts::late, line);
    }
  }

  void note(long Counts::*which, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int kind = phase_.load();
    ++(counts_[static_cast<std::size_t>(kind)].*which);
    if (which == &Counts::failed && examples_.size() < 5) {
      examples_.push_back(std::string(kindName(kind)) + ": " + line.substr(0, 200));
    }
  }

  std::string hostStdout_;
  std::streamoff offset_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> phase_{static_cast<int>(PhaseKind::kIdle)};
  std::mutex pollMutex_;
  std::mutex mutex_;
  std::array<Counts, kPhaseKinds> counts_{};
  std::vector<std::string> examples_;
  std::thread thread_;
};

// ---------------------------------------------------------------- settings ledger

// Settings files the soak writes through the data port during the run, each
// with a "soakMark" key counting up: the last mark acknowledged and the last
// sent (a write whose answer was lost may have landed).
class SettingsLedger {
 public:
  struct Entry {
    std::string route;
    std::string path;
    std::string head;  // the file's text without its closing brace
    bool empty = false;
    long acknowledged = 0;
    long sent = 0;
  };

  void add(const std::string& route, const std::string& path) {
    std::string text = readText(path);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
      std::printf("    settings file %s is not a JSON object; not written\n", path.c_str());
      return;
    }
    Entry e;
    e.route = route;
    e.path = path;
    e.head = text.substr(0, text.size() - 1);
    e.empty = text.find_first_not_of(" \t\r\n", 1) == text.size() - 1;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(e);
  }

  // The next write of one file: its route and body, and its mark.
  bool next(std::size_t turn, std::string& route, std::string& body, long& mark, std::size_t& which) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.empty()) return false;
    which = turn % entries_.size();
    Entry& e = entries_[which];
    mark = ++e.sent;
    route = e.route;
    body = e.head + (e.empty ? "" : ",") + "\"soakMark\": " + std::to_string(mark) + "}";
    return true;
  }
  void acknowledged(std::size_t which, long mark) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[which].acknowledged = std::max(entries_[which].acknowledged, mark);
  }
  std::vector<Entry> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The "soakMark" of a settings text; -1 without one, -2 when the text is not
// a JSON object.
long markOf(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return -2;
  const auto mark = doc.FindMember("soakMark");
  return mark != doc.MemberEnd() && mark->value.IsInt64() ? static_cast<long>(mark->value.GetInt64()) : -1;
}

// ---------------------------------------------------------------- clients

// A text-command connection: one command, its reply up to ';'.
class CommandLine {
 public:
  explicit CommandLine(int port) : fd_(connectLoopback(port, 1000)) {}
  ~CommandLine() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  std::string call(const std::string& command, std::chrono::milliseconds timeout = 20s) {
    if (::send(fd_, command.data(), command.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.size())) return "";
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      const std::size_t at = pending_.find(';');
      if (at != std::string::npos) {
        std::string reply = pending_.substr(0, at + 1);
        pending_.erase(0, at + 1);
        return reply;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buf[2048];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      pending_.append(buf, static_cast<std::size_t>(n));
    }
    return "";
  }

 private:
  int fd_;
  std::string pending_;
};

// Sends bytes on a fresh connection, reads what comes back for a while, closes.
std::string exchangeOnce(int port, const std::string& bytes, std::chrono::milliseconds readFor = 300ms) {
  const int fd = connectLoopback(port, 1000);
  if (fd < 0) return "";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string got;
  const auto end = Clock::now() + readFor;
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) != 1) continue;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return got;
}

int connectLocal(const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr),
              static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string garbage(std::mt19937& random, std::size_t length) {
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

std::string httpRequest(const std::string& method, const std::string& path, const std::string& body) {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!body.empty() || method == "POST") {
    r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return r + "\r\n" + body;
}

// The data port's routes that answer a GET with what they hold, and POSTs
// that are safe to repeat at any time in the soak: calculations, reloads of
// the settings files as they are, reads, the debugger's no-ops. A POST that
// moves, stops, switches modes, starts or changes what the soak checks is
// not among them (the script start has a phase of its own).
const std::vector<std::string>& getRoutes() {
  static const std::vector<std::string> routes = {
      "/connection/state",          "/debugger/getSuspend",          "/debugger/globalVar",
      "/debugger/state",            "/debugger/stepIn",              "/interface/go",
      "/interface/auxGo",           "/interface/moveJ",              "/interface/ethernet",
      "/interface/setAP",           "/panel/emergencyStop",          "/properties/axis",
      "/properties/businessType",   "/properties/controllerType",    "/protocol/exchange",
      "/settings/autoIdentify",     "/settings/autoIdentifyResult",  "/settings/driver",
      "/settings/function/loadParams", "/settings/function/safeSignal", "/settings/function/scriptParams",
      "/settings/playback/auxJoint", "/settings/teach/auxJoint",     "/settings/simulatedAxis",
      "/settings/version",          "/settings/workTimeRec",         "/process/auxJoint/switch",
      "/process/auxJoint/structure", "/process/vision/params"};
  return routes;
}

struct Post {
  const char* route;
  const char* body;
};

const std::vector<Post>& postRoutes() {
  static const std::vector<Post> routes = {
      {"/interface/ForwardCal", "{\"joint\": [10, -80, -40, 5], \"user\": 0, \"tool\": 0}"},
      {"/interface/InverseCal", "{\"coordinate\": [300, 50, -40, 10], \"user\": 0, \"tool\": 0}"},
      {"/settings/function/postureCalc", "{\"mode\": 2, \"user\": 0, \"tool\": 0, \"rawData\": [10, -80, -40, 5]}"},
      {"/settings/function/loadParams", "{}"},
      {"/settings/function/fanCtrl", "{}"},
      {"/settings/function/collisionDect", "{}"},
      {"/settings/coordinate", "{}"},
      {"/settings/workTimeRec", "{}"},
      {"/interface/getDIMode", "{\"index\": 1}"},
      {"/interface/readCurrentEncoder", "{\"conveyor_index\": 0}"},
      {"/interface/readSensorEncoder", "{\"conveyor_index\": 0}"},
      {"/debugger/setb", "{}"},
      {"/debugger/delb", "{}"},
      {"/debugger/delallb", "{}"},
      {"/debugger/stepOver", "{}"},
      {"/interface/updateFile", "{}"}};
  return routes;
}

bool answered200(const std::string& reply) { return reply.rfind("HTTP/1.1 200", 0) == 0 || reply.rfind("HTTP/1.0 200", 0) == 0; }

// Counters of one phase's background traffic.
struct Traffic {
  std::atomic<long> http{0};
  std::atomic<long> httpAnswered{0};
  std::atomic<long> gets{0};
  std::atomic<long> gets200{0};
  std::atomic<long> posts{0};
  std::atomic<long> posts200{0};
  std::atomic<long> settingsWrites{0};
  std::atomic<long> settingsAcknowledged{0};
  std::atomic<long> modbus{0};
  std::atomic<long> modbusAnswered{0};
  std::atomic<long> modbusWrites{0};
  std::atomic<long> modbusWritesAnswered{0};
  std::atomic<long> modbusReadBackMismatch{0};
  std::atomic<long> status{0};
  std::atomic<long> statusAnswered{0};
  std::atomic<long> reconnects{0};
};

// Background clients of the ports that are not the moves': feedback readers,
// HTTP reads, Modbus reads, RTU status reads; with `rough`, garbage and drops
// on every port as well.
class Background {
 public:
  Background(bool rough, const std::vector<Listener>& ports, SettingsLedger* ledger = nullptr)
      : rough_(rough), ports_(ports), ledger_(ledger) {
    for (int port : {30004, 30005, 30006}) {
      for (int i = 0; i < kFeedbackClients; ++i) {
        readers_.push_back(std::make_unique<FeedbackClient>(port, port == 30006 ? 1252 : 1440));
        std::this_thread::sleep_for(20ms);
      }
    }
    threads_.emplace_back([this] { httpLoop(); });
    threads_.emplace_back([this] { modbusLoop(); });
    threads_.emplace_back([this] { statusLoop(); });
    if (rough_) threads_.emplace_back([this] { roughLoop(); });
  }
  ~Background() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    readers_.clear();
  }
  const Traffic& traffic() const { return traffic_; }
  // Framing errors of the readers that kept reading.
  std::uint64_t framingErrors() const {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < readers_.size(); ++i) {
      if (i % kFeedbackClients != 0 || !rough_) n += readers_[i]->framingErrors();
    }
    return n;
  }
  // Readers that stopped reading and were dropped by their port.
  int stalledDropped() const {
    int n = 0;
    for (std::size_t i = 0; i < readers_.size(); i += kFeedbackClients) n += readers_[i]->dropped() ? 1 : 0;
    return n;
  }

 private:
  void pause(std::chrono::milliseconds d) {
    const auto end = Clock::now() + d;
    while (!stop_ && Clock::now() < end) std::this_thread::sleep_for(10ms);
  }

  // GETs of every GET route in turn, with the safe POSTs between them; in
  // calm phases also a settings write every few turns.
  void httpLoop() {
    std::size_t turn = 0;
    while (!stop_) {
      ++turn;
      std::string reply;
      if (ledger_ != nullptr && turn % 4 == 0) {
        std::string route, body;
        long mark = 0;
        std::size_t which = 0;
        if (ledger_->next(turn / 4, route, body, mark, which)) {
          ++traffic_.settingsWrites;
          reply = exchangeOnce(12345, httpRequest("POST", route, body), 2000ms);
          if (answered200(reply)) {
            ++traffic_.settingsAcknowledged;
            ledger_->acknowledged(which, mark);
          }
        }
      } else if (turn % 2 == 0) {
        const Post& post = postRoutes()[(turn / 2) % postRoutes().size()];
        ++traffic_.posts;
        reply = exchangeOnce(12345, httpRequest("POST", post.route, post.body), 2000ms);
        if (answered200(reply)) ++traffic_.posts200;
      } else {
        ++traffic_.gets;
        reply = exchangeOnce(12345, httpRequest("GET", getRoutes()[(turn / 2) % getRoutes().size()], ""), 2000ms);
        if (answered200(reply)) ++traffic_.gets200;
      }
      ++traffic_.http;
      if (reply.rfind("HTTP/1.", 0) == 0) ++traffic_.httpAnswered;
      pause(100ms);
    }
  }

  // One Modbus TCP request (unit 1) and its reply's PDU; empty when none
  // came in time.
  static std::vector<std::uint8_t> modbusCall(int fd, std::uint16_t tid, const std::vector<std::uint8_t>& pdu) {
    std::vector<std::uint8_t> adu = {static_cast<std::uint8_t>(tid >> 8), static_cast<std::uint8_t>(tid), 0, 0,
                                     static_cast<std::uint8_t>((pdu.size() + 1) >> 8),
                                     static_cast<std::uint8_t>(pdu.size() + 1), 1};
    adu.insert(adu.end(), pdu.begin(), pdu.end());
    if (::send(fd, adu.data(), adu.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(adu.size())) return {};
    std::vector<std::uint8_t> got;
    const auto end = Clock::now() + 1000ms;
    while (Clock::now() < end) {
      if (got.size() >= 6 && got.size() >= 6u + ((got[4] << 8) | got[5])) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      std::uint8_t buf[300];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return {};
      got.insert(got.end(), buf, buf + n);
    }
    if (got.size() < 8 || got[0] != adu[0] || got[1] != adu[1]) return {};
    return std::vector<std::uint8_t>(got.begin() + 7, got.end());
  }

  static std::uint8_t hi(unsigned v) { return static_cast<std::uint8_t>(v >> 8); }
  static std::uint8_t lo(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }

  // Reads of the holding and input registers; writes of single and multiple
  // coils and registers to the scratch cells, each read back.
  void modbusLoop() {
    std::uint16_t tid = 0;
    unsigned value = 1;
    unsigned written = 0, writtenAt = kModbusScratch, block = 0;
    while (!stop_) {
      const int fd = connectLoopback(502, 1000);
      if (fd < 0) {
        pause(500ms);
        continue;
      }
      for (int i = 0; i < 24 && !stop_; ++i) {
        const int step = i % 8;
        ++value;
        const unsigned reg = kModbusScratch + (value % 40);
        std::vector<std::uint8_t> pdu;
        std::vector<std::uint8_t> expected;  // the reply that must come back
        bool write = true;
        switch (step) {
          case 0:  // read 10 holding registers from 0
          case 1:  // read 10 input registers from 0
            pdu = {static_cast<std::uint8_t>(step == 0 ? 3 : 4), 0, 0, 0, 10};
            write = false;
            break;
          case 2:  // write one register, echoed
            pdu = {6, hi(reg), lo(reg), hi(value), lo(value)};
            expected = pdu;
            written = value;
            writtenAt = reg;
            break;
          case 3:  // read it back
            pdu = {3, hi(writtenAt), lo(writtenAt), 0, 1};
            expected = {3, 2, hi(written), lo(written)};
            write = false;
            break;
          case 4:  // write one coil (on for odd values)
            pdu = {5, hi(reg), lo(reg), static_cast<std::uint8_t>(value % 2 ? 0xFF : 0), 0};
            expected = pdu;
            break;
          case 5: {  // write 8 registers
            pdu = {16, hi(kModbusScratch + 50), lo(kModbusScratch + 50), 0, 8, 16};
            block = value;
            for (unsigned k = 0; k < 8; ++k) {
              pdu.push_back(hi(block + k));
              pdu.push_back(lo(block + k));
            }
            expected = {16, hi(kModbusScratch + 50), lo(kModbusScratch + 50), 0, 8};
            break;
          }
          case 6: {  // read them back
            pdu = {3, hi(kModbusScratch + 50), lo(kModbusScratch + 50), 0, 8};
            expected = {3, 16};
            for (unsigned k = 0; k < 8; ++k) {
              expected.push_back(hi(block + k));
              expected.push_back(lo(block + k));
            }
            write = false;
            break;
          }
          default: {  // write 16 coils, then read them back
            const std::uint8_t a = lo(value), b = lo(value * 7);
            pdu = {15, hi(kModbusScratch + 100), lo(kModbusScratch + 100), 0, 16, 2, a, b};
            expected = {15, hi(kModbusScratch + 100), lo(kModbusScratch + 100), 0, 16};
            ++tid;
            ++traffic_.modbus;
            ++traffic_.modbusWrites;
            const std::vector<std::uint8_t> reply = modbusCall(fd, tid, pdu);
            if (reply.empty()) break;
            ++traffic_.modbusAnswered;
            ++traffic_.modbusWritesAnswered;
            if (reply != expected) ++traffic_.modbusReadBackMismatch;
            pdu = {1, hi(kModbusScratch + 100), lo(kModbusScratch + 100), 0, 16};
            expected = {1, 2, a, b};
            write = false;
            break;
          }
        }
        ++tid;
        ++traffic_.modbus;
        if (write) ++traffic_.modbusWrites;
        const std::vector<std::uint8_t> reply = modbusCall(fd, tid, pdu);
        if (reply.empty()) break;  // a new connection
        ++traffic_.modbusAnswered;
        if (write) ++traffic_.modbusWritesAnswered;
        if (!expected.empty() && reply != expected) ++traffic_.modbusReadBackMismatch;
        if (!write && expected.empty() && reply[0] != pdu[0]) ++traffic_.modbusReadBackMismatch;
        pause(50ms);
      }
      close(fd);
      ++traffic_.reconnects;
    }
  }

  void statusLoop() {
    while (!stop_) {
      const int fd = connectLocal(kStatusSocket);
      if (fd < 0) {
        pause(500ms);
        continue;
      }
      for (int i = 0; i < 20 && !stop_; ++i) {
        const std::string name = (i % 2) ? "ReadCoils" : "ReadRegisters";
        std::string frame;
        frame.push_back(0);
        frame.push_back(static_cast<char>(name.size()));
        frame += name;
        const char tail[] = {0, 0, 0, 8};
        frame.append(tail, sizeof tail);
        std::string packet;
        packet.push_back(static_cast<char>(frame.size() >> 8));
        packet.push_back(static_cast<char>(frame.size() & 0xFF));
        packet += frame;
        ++traffic_.status;
        if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size())) break;
        pollfd p{fd, POLLIN, 0};
        char reply[1100];
        if (poll(&p, 1, 1000) == 1 && recv(fd, reply, sizeof reply, 0) > 0) ++traffic_.statusAnswered;
        pause(50ms);
      }
      close(fd);
    }
  }

  // Garbage, drops and stalls on every port of the table.
  void roughLoop() {
    std::mt19937 random(7);
    // The first reader of each feedback port stops reading: once its buffers
    // are full, its port's send time-out drops it and frees its slot.
    for (std::size_t i = 0; i < readers_.size(); i += kFeedbackClients) readers_[i]->pause(true);
    int round = 0;
    while (!stop_) {
      ++round;
      for (const Listener& l : ports_) {
        if (stop_) break;
        if (l.kind == "unix") {
          const int fd = connectLocal(l.where.substr(1));
          if (fd >= 0) {
            const std::string junk = garbage(random, 64);
            ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
            // A frame that says 300 bytes and brings 3, then the close.
            const char cut[] = {1, 44, 'R', 'e', 'a'};
            ::send(fd, cut, sizeof cut, MSG_NOSIGNAL);
            close(fd);
          }
          continue;
        }
        if (l.kind != "tcp") continue;
        const int port = std::atoi(l.where.c_str());
        if (port == 29999 || port == 30003) continue;  // the command clients' own
        if (port == 12345) {
          roughHttp(random, round);
        } else if (port == 502) {
          exchangeOnce(502, garbage(random, 1 + random() % 300), 100ms);
          const std::uint8_t half[] = {0, 1, 0, 0, 0, 6, 1, 3};  // cut in the middle
          exchangeOnce(502, std::string(reinterpret_cast<const char*>(half), sizeof half), 10ms);
        } else if (port >= 30004 && port <= 30006) {
          roughFeedback(port);
        } else {
          exchangeOnce(port, garbage(random, 1 + random() % 2000), 100ms);
          exchangeOnce(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200ms);
          exchangeOnce(port, "{\"a\":", 10ms);
        }
        ++traffic_.reconnects;
      }
      pause(300ms);
    }
  }

  void roughHttp(std::mt19937& random, int round) {
    exchangeOnce(12345, httpRequest("POST", "/settings/common", "{\"bad json"), 500ms);
    exchangeOnce(12345, httpRequest("POST", "/settings/function", std::string(200000, 'x')), 500ms);
    exchangeOnce(12345, garbage(random, 200) + "\r\n\r\n", 300ms);
    exchangeOnce(12345, "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 300ms);
    if (round % 5 == 1) {
      // Headers one byte a second until the client gives up (5 s).
      const int fd = connectLoopback(12345, 1000);
      if (fd >= 0) {
        const std::string slow = "GET /settings/version HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (std::size_t i = 0; i < slow.size() && i < 5 && !stop_; ++i) {
          ::send(fd, &slow[i], 1, MSG_NOSIGNAL);
          pause(1000ms);
        }
        close(fd);
      }
    }
  }

  // A close in the middle of a packet, an eleventh client, a reader that
  // stops until the port drops it.
  void roughFeedback(int port) {
    const int mid = connectLoopback(port, 1000);
    if (mid >= 0) {
      char buf[100];
      recv(mid, buf, sizeof buf, 0);
      close(mid);
    }
    exchangeOnce(port, "", 50ms);
    const int stalled = connectLoopback(port, 300);
    if (stalled >= 0) {
      // Never read; the 500 ms send time-out drops it once its buffers fill.
      pause(1500ms);
      close(stalled);
    }
  }

  bool rough_;
  std::vector<Listener> ports_;
  SettingsLedger* ledger_;
  std::atomic<bool> stop_{false};
  Traffic traffic_;
  std::vector<std::unique_ptr<FeedbackClient>> readers_;
  std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------- phases

struct Pose {
  double x = 0, y = 0, z = 0, r = 0;
};

std::optional<Pose> presentPose() {
  const std::vector<unsigned char> packet = onePacket30004(5s);
  if (packet.empty()) return std::nullopt;
  double v[4];
  std::memcpy(v, packet.data() + kPoseOffset, sizeof v);
  return Pose{v[0], v[1], v[2], v[3]};
}

// The joints (degrees, mm for J3) in the same form.
std::optional<Pose> presentJoints() {
  const std::vector<unsigned char> packet = onePacket30004(5s);
  if (packet.empty()) return std::nullopt;
  double v[4];
  std::memcpy(v, packet.data() + kJointsOffset, sizeof v);
  return Pose{v[0], v[1], v[2], v[3]};
}

// Three decimals, a zero always written "0.000": the command ports take
// "-0.000" for no number (only "0" and "0." with zeros are a written zero).
double threeDecimals(double v) {
  v = std::round(v * 1000.0) / 1000.0;
  return v == 0.0 ? 0.0 : v;
}

// A joint move: with no option and no frame to put back it queues exactly
// one kernel entry (MovJ and MovL also queue their frames back behind them).
std::string jointMovJ(const Pose& j) {
  char text[160];
  std::snprintf(text, sizeof text, "JointMovJ(%.3f,%.3f,%.3f,%.3f)", threeDecimals(j.x), threeDecimals(j.y),
                threeDecimals(j.z), threeDecimals(j.r));
  return text;
}

std::string movJ(const Pose& p) {
  char text[160];
  std::snprintf(text, sizeof text, "MovJ(%.3f,%.3f,%.3f,%.3f)", threeDecimals(p.x), threeDecimals(p.y),
                threeDecimals(p.z), threeDecimals(p.r));
  return text;
}

struct PhaseResult {
  std::string name;
  bool ok = true;
  std::string note;
};

class Soak {
 public:
  Soak(int host, int brevan, int minutes, const std::string& work, int baseline)
      : host_(host),
        brevan_(brevan),
        minutes_(minutes),
        baseline_(baseline),
        work_(work),
        hostStderr_(work + "/host.stderr"),
        watch_(work + "/host.stdout") {}

  int run() {
    start_ = Clock::now();
    // Settings files written through the data port while the soak runs.
    ledger_.add("/settings/function/ioctrl", std::string(zelor::paths::kProjectDir) + "/settings/function/ioctrl.json");
    ledger_.add("/process/auxJoint/structure", "/project/process/auxJoint/structure.json");
    for (int i = 0; i < 300; ++i) {
      const int fd = connectLoopback(30006, 100);
      if (fd >= 0) {
        close(fd);
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1s);

    std::printf("== listening sockets of the stack and their soak clients\n");
    ports_ = listeners(stackProcesses({host_, brevan_}));
    bool everyPort = !ports_.empty();
    for (const Listener& l : ports_) {
      const auto role = roleTable().find(keyOf(l));
      std::printf("    %-36s %-12s %s\n", keyOf(l).c_str(), l.process.c_str(),
                  role == roleTable().end() ? "NO CLIENT ROLE" : role->second.c_str());
      everyPort = everyPort && role != roleTable().end();
    }
    v_.check(everyPort, "every listening socket of the stack has a client role");

    if (!enable()) {
      std::printf("== the arm could not be enabled\n");
      v_.check(false, "arm enabled at the start");
      return finish();
    }
    home_ = presentPose();
    homeJoints_ = presentJoints();
    if (!home_ || !homeJoints_) {
      v_.check(false, "a 30004 packet with the arm's pose");
      return finish();
    }
    std::printf("== idle: %lld s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kIdle).count()));
    const Sample idleStart = sample("start");
    std::printf("    host at the idle minute's start: longest gap %.1f ms (longest cycle %.1f ms), gaps over two "
                "periods %lld, overruns %lld\n",
                idleStart.longestGapMs, idleStart.longestCycleMs, idleStart.longGaps, idleStart.overruns);
    std::this_thread::sleep_for(kIdle);
    samples_.push_back(sample("idle"));
    idleOverrunsPerMinute_ = static_cast<double>(samples_.back().overruns - idleStart.overruns) /
                             std::chrono::duration<double, std::ratio<60>>(kIdle).count();

    const auto end = start_ + std::chrono::minutes(minutes_);
    int round = 0;
    while (Clock::now() + kPhase < end || round == 0) {
      ++round;
      watch_.setPhase(PhaseKind::kMove);
      phases_.push_back(movePhase(round));
      quiesce("move " + std::to_string(round));
      if (Clock::now() + kPhase >= end) break;
      watch_.setPhase(PhaseKind::kScript);
      phases_.push_back(scriptPhase(round));
      quiesce("script " + std::to_string(round));
      if (Clock::now() + kPhase >= end) break;
      watch_.setPhase(PhaseKind::kGarbage);
      phases_.push_back(garbagePhase(round));
      quiesce("garbage " + std::to_string(round));
      if (Clock::now() + kPhase >= end) break;
      watch_.setPhase(PhaseKind::kStop);
      phases_.push_back(stopPhase(round));
      quiesce("stop " + std::to_string(round));
    }
    return finish();
  }

 private:
  bool enable() {
    if (onePacket30004(60s).empty()) return false;
    const std::string reply = commandOnce(29999, "EnableRobot()", 30s);
    std::printf("    EnableRobot() answered \"%s\"\n", reply.c_str());
    return reply.rfind("0,{},", 0) == 0 && waitForStillArm(30s);
  }

  bool stackAlive() { return alive(host_) && alive(brevan_); }

  // Every accepted move queued one kernel entry: the queue index rose by the
  // number accepted once the queue ran empty.
  PhaseResult movePhase(int round) {
    PhaseResult r;
    r.name = "move " + std::to_string(round);
    std::printf("== move phase %d\n", round);
    QueueIndexReader reader;
    const std::optional<std::uint64_t> before = reader.currentIndex();
    std::atomic<long> accepted{0}, refused{0};
    std::mutex refusalsMutex;
    std::vector<std::string> refusals;
    {
      Background background(false, ports_, &ledger_);
      const auto end = Clock::now() + kPhase;
      std::vector<std::thread> clients;
      for (int c = 0; c < 2; ++c) {
        clients.emplace_back([&, c] {
          CommandLine line(c == 0 ? 29999 : 30003);
          if (!line.connected()) return;
          // Client 0 the even points of a ring of J1 and J4 around the
          // start, client 1 the odd ones: no two moves in a row share a target.
          for (int k = 0; Clock::now() < end; ++k) {
            const double angle = (2 * k + c) * M_PI / 4;
            Pose target = *homeJoints_;
            target.x += 3.0 * std::cos(angle);
            target.r += 3.0 * std::sin(angle);
            const std::string reply = line.call(jointMovJ(target));
            if (reply.empty()) break;
            if (reply.rfind("0,{},", 0) == 0) {
              ++accepted;
            } else {
              ++refused;
              std::lock_guard<std::mutex> lock(refusalsMutex);
              if (refusals.size() < 3 && std::find(refusals.begin(), refusals.end(), reply) == refusals.end())
                refusals.push_back(reply);
            }
            std::this_thread::sleep_for(400ms);
          }
        });
      }
      for (std::thread& t : clients) t.join();
      report(background);
    }
    // The queue runs empty (bounded), the arm comes to rest.
    const auto deadline = Clock::now() + kQueueRunEmpty;
    bool empty = false;
    while (!empty && Clock::now() < deadline) {
      empty = reader.allDone().value_or(false);
      if (!empty) std::this_thread::sleep_for(200ms);
    }
    const bool still = waitForStillArm(20s);
    const std::optional<std::uint64_t> after = reader.currentIndex();
    const long rise = before && after ? static_cast<long>(*after - *before) : -1;
    std::printf("    moves accepted %ld, refused %ld; queue index %s -> %s (rise %ld); queue ran empty: %s\n",
                accepted.load(), refused.load(), before ? std::to_string(*before).c_str() : "?",
                after ? std::to_string(*after).c_str() : "?", rise, empty ? "yes" : "NO");
    for (const std::string& reply : refusals) std::printf("      refused: \"%s\"\n", reply.c_str());
    r.ok = empty && still && rise == accepted.load() && accepted.load() > 0;
    r.note = "accepted " + std::to_string(accepted.load()) + ", index rose " + std::to_string(rise);
    totalAccepted_ += accepted.load();
    totalRefused_ += refused.load();
    return r;
  }

  // The script client: a Lua program looping joint moves (bench/soak/
  // soak_script.lua), started as a user starts one, with RunScript on 29999.
  // Its stop file makes it end between two moves after its queue ran out
  // (Sync); every index its moves were given is in its moves file. They must
  // lie two apart from the start entries on, the last one must be the
  // kernel's current index at the end, and the index must have risen by the
  // start entries and two per move: no entry lost, none added.
  PhaseResult scriptPhase(int round) {
    PhaseResult r;
    r.name = "script " + std::to_string(round);
    std::printf("== script phase %d\n", round);
    const std::string dir = work_ + "/script";
    std::remove((dir + "/moves.txt").c_str());
    std::remove((dir + "/stop").c_str());
    // A stop phase's Pause and Continue leave the script status "paused" or
    // "running" (the ports share it with scripts): a user stops first.
    const std::string cleared = commandOnce(29999, "StopScript()", 20s);
    QueueIndexReader reader;
    const std::optional<std::uint64_t> before = reader.currentIndex();
    std::string started;
    bool ended = false;
    int interpreters = 0;
    {
      Background background(false, ports_, &ledger_);
      started = commandOnce(29999, std::string("RunScript(") + kScriptProject + ")", 20s);
      if (started.rfind("0,{},", 0) == 0) ++scriptStarts_;
      const auto end = Clock::now() + kPhase;
      while (Clock::now() < end) {
        interpreters = std::max(interpreters, luaProcesses());
        std::this_thread::sleep_for(1s);
      }
      std::ofstream(dir + "/stop") << "stop\n";
      const auto deadline = Clock::now() + kScriptWindDown;
      while (!(ended = readText(dir + "/moves.txt").find("done") != std::string::npos) && Clock::now() < deadline &&
             luaProcesses() > 0) {
        std::this_thread::sleep_for(200ms);
      }
      report(background);
    }
    const bool empty = waitForEmptyQueue(reader);
    const bool still = waitForStillArm(20s);
    const std::optional<std::uint64_t> after = reader.currentIndex();
    const std::string stopped = commandOnce(29999, "StopScript()", 20s);
    const auto gone = Clock::now() + 10s;
    while (luaProcesses() > 0 && Clock::now() < gone) std::this_thread::sleep_for(100ms);
    const int left = luaProcesses();

    std::vector<std::uint64_t> indices;
    long refused = 0;
    std::istringstream lines(readText(dir + "/moves.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (line == "refused") ++refused;
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) indices.push_back(std::stoull(line));
    }
    // Every move two entries: the program's CP (MoveJ without a CP option
    // queues it) and the move.
    bool consecutive = !indices.empty();
    for (std::size_t i = 1; i < indices.size(); ++i) {
      consecutive = consecutive && indices[i] == indices[i - 1] + kScriptEntriesPerMove;
    }
    const long accepted = static_cast<long>(indices.size());
    const long rise = before && after ? static_cast<long>(*after - *before) : -1;
    const long expected = kScriptStartEntries + kScriptEntriesPerMove * accepted;
    std::printf("    StopScript before \"%s\"; RunScript answered \"%s\", interpreters seen %d; moves accepted %ld, "
                "refused %ld; their indices %s..%s%s\n",
                cleared.c_str(), started.c_str(), interpreters, accepted, refused,
                indices.empty() ? "-" : std::to_string(indices.front()).c_str(),
                indices.empty() ? "-" : std::to_string(indices.back()).c_str(),
                consecutive ? " two apart" : " NOT two apart");
    std::printf("    queue index %s -> %s (rise %ld, expected %ld + 2 x %ld = %ld); queue ran empty: %s; program "
                "ended: %s; StopScript \"%s\"; interpreters left %d\n",
                before ? std::to_string(*before).c_str() : "?", after ? std::to_string(*after).c_str() : "?", rise,
                kScriptStartEntries, accepted, expected, empty ? "yes" : "NO", ended ? "yes" : "NO", stopped.c_str(),
                left);
    r.ok = started.rfind("0,{},", 0) == 0 && stopped.rfind("0,{},", 0) == 0 && ended && empty && still &&
           accepted > 0 && consecutive && rise == expected && before &&
           indices.front() == *before + kScriptStartEntries + kScriptEntriesPerMove && after &&
           indices.back() == *after && left == 0;
    r.note = "script moves accepted " + std::to_string(accepted) + ", index rose " + std::to_string(rise) +
             " (expected " + std::to_string(expected) + ")";
    totalAccepted_ += accepted;
    totalRefused_ += refused;
    scriptAccepted_ += accepted;
    return r;
  }

  // The arm at rest within the time; a 30004 packet that does not come is
  // waited for again.
  static bool restWithin(std::chrono::milliseconds timeout, int& tries, int& noPacket, double& lastMove) {
    const auto end = Clock::now() + timeout;
    std::vector<unsigned char> before;
    while (Clock::now() < end) {
      ++tries;
      std::vector<unsigned char> now = onePacket30004(2s);
      if (now.empty()) {
        ++noPacket;
        continue;
      }
      if (!before.empty()) {
        double a[4], b[4];
        std::memcpy(a, before.data() + kJointsOffset, sizeof a);
        std::memcpy(b, now.data() + kJointsOffset, sizeof b);
        lastMove = 0;
        for (int j = 0; j < 4; ++j) lastMove = std::max(lastMove, std::fabs(a[j] - b[j]));
        if (lastMove == 0) return true;
      }
      before = std::move(now);
      std::this_thread::sleep_for(300ms);
    }
    return false;
  }

  // The kernel's queue ran empty (bounded).
  static bool waitForEmptyQueue(QueueIndexReader& reader) {
    const auto deadline = Clock::now() + kQueueRunEmpty;
    while (Clock::now() < deadline) {
      if (reader.allDone().value_or(false)) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  PhaseResult garbagePhase(int round) {
    PhaseResult r;
    r.name = "garbage " + std::to_string(round);
    std::printf("== garbage-and-drop phase %d\n", round);
    Background background(true, ports_);
    const auto end = Clock::now() + kPhase;
    std::mt19937 random(static_cast<unsigned>(round));
    long answered = 0, settings = 0;
    const char* settingsCommands[] = {"SpeedFactor(50)", "SpeedJ(50)", "CP(50)",        "User(0)",   "Tool(0)",
                                      "AccJ(50)",        "SpeedL(50)", "EnableRobot()", "Continue()"};
    while (Clock::now() < end) {
      for (int port : {29999, 30003}) {
        {
          CommandLine line(port);
          if (!line.connected()) continue;
          // Settings commands, each answered.
          for (const char* c : settingsCommands) {
            ++settings;
            if (!line.call(c).empty()) ++answered;
          }
          // Garbage lines: an error answer or none, never a dead port.
          const std::string junk = garbage(random, 200);
          ::send(line.fd(), junk.data(), junk.size(), MSG_NOSIGNAL);
          // A command split across sends.
          ::send(line.fd(), "Speed", 5, MSG_NOSIGNAL);
          std::this_thread::sleep_for(50ms);
          ::send(line.fd(), "Factor(40)", 10, MSG_NOSIGNAL);
          // A second client on the busy port: refused or held, never served.
          const int second = connectLoopback(port, 200);
          if (second >= 0) close(second);
        }
        // 70,000 bytes without ")", then a close.
        exchangeOnce(port, "MovJ(" + std::string(70000, '1'), 300ms);
        // A close in the middle of a command.
        exchangeOnce(port, "SpeedFactor(3", 10ms);
      }
      std::this_thread::sleep_for(500ms);
    }
    report(background);
    // The ports still serve after all of it.
    const std::string reply = commandOnce(29999, "SpeedFactor(100)", 10s);
    r.ok = reply.rfind("0,{},", 0) == 0 && answered == settings;
    r.note = "settings commands answered " + std::to_string(answered) + "/" + std::to_string(settings) +
             ", port still serves: " + (reply.empty() ? "no" : "yes");
    std::printf("    %s\n", r.note.c_str());
    return r;
  }

  // Pauses, continues, an emergency stop and the clear; the arm must end at
  // rest and enabled again.
  PhaseResult stopPhase(int round) {
    PhaseResult r;
    r.name = "stop " + std::to_string(round);
    std::printf("== stop phase %d\n", round);
    std::optional<Background> background;
    background.emplace(false, ports_);
    const auto end = Clock::now() + kPhase;
    std::atomic<bool> done{false};
    std::thread mover([&] {
      CommandLine line(29999);
      for (int k = 0; line.connected() && !done; ++k) {
        Pose target = *home_;
        target.x += 8.0 * std::cos(k * M_PI / 3);
        target.y += 8.0 * std::sin(k * M_PI / 3);
        if (line.call(movJ(target)).empty()) break;
        std::this_thread::sleep_for(300ms);
      }
    });
    std::vector<std::string> log;
    {
      CommandLine line(30003);
      for (int step = 0; Clock::now() < end - 10s && line.connected(); ++step) {
        std::this_thread::sleep_for(2s);
        const char* command = step % 3 == 0 ? "Pause()" : step % 3 == 1 ? "Continue()" : "EmergencyStop()";
        const std::string reply = line.call(command);
        if (step % 3 == 2) {
          std::this_thread::sleep_for(1s);
          line.call("ClearError()");
          const std::string enabled = line.call("EnableRobot()", 30s);
          log.push_back(std::string(command) + " -> enable \"" + enabled + "\"");
        }
        (void)reply;
      }
    }
    done = true;
    mover.join();
    report(*background);
    // Its readers hold every slot of the feedback ports: the rest check
    // below reads 30004 on a connection of its own.
    background.reset();
    // Stop whatever is left, then the arm at rest and enabled again.
    commandOnce(30003, "ClearError()", 10s);
    const std::string enabled = commandOnce(29999, "EnableRobot()", 30s);
    commandOnce(30003, "Continue()", 10s);
    // Then one move back to where the move phases go round, run to its end:
    // the kernel's current index is then that of the last entry queued, and
    // the entries the stops dropped leave no gap in the next phase's count.
    QueueIndexReader reader;
    const auto settling = Clock::now();
    bool empty = waitForEmptyQueue(reader);
    const std::string back = commandOnce(29999, jointMovJ(*homeJoints_), 20s);
    empty = waitForEmptyQueue(reader) && empty;
    int tries = 0, noPacket = 0;
    double lastMove = -1;
    const bool still = restWithin(60s, tries, noPacket, lastMove);
    const std::optional<std::uint64_t> index = reader.currentIndex();
    std::printf("    move back \"%s\"; queue ran empty: %s, index %s; at rest after %.1f s (%d 30004 reads, %d without "
                "a packet, last change %.6f)\n",
                back.c_str(), empty ? "yes" : "NO", index ? std::to_string(*index).c_str() : "?",
                std::chrono::duration<double>(Clock::now() - settling).count(), tries, noPacket, lastMove);
    r.ok = enabled.rfind("0,{},", 0) == 0 && back.rfind("0,{},", 0) == 0 && empty && still;
    r.note = "enabled again \"" + enabled + "\", at rest: " + (still ? "yes" : "no");
    std::printf("    %s\n", r.note.c_str());
    // The next move phase starts from where the arm now is.
    if (auto pose = presentPose()) home_ = pose;
    if (auto joints = presentJoints()) homeJoints_ = joints;
    return r;
  }

  void report(const Background& b) {
    const Traffic& t = b.traffic();
    std::printf(
        "    http %ld (%ld answered; GET %ld, 200 %ld; POST %ld, 200 %ld; settings writes %ld, acknowledged %ld)\n"
        "    modbus %ld (%ld answered; writes %ld, answered %ld; read-back mismatches %ld), rtu status %ld "
        "(%ld answered), feedback framing errors %llu, stalled readers dropped %d\n",
        t.http.load(), t.httpAnswered.load(), t.gets.load(), t.gets200.load(), t.posts.load(), t.posts200.load(),
        t.settingsWrites.load(), t.settingsAcknowledged.load(), t.modbus.load(), t.modbusAnswered.load(),
        t.modbusWrites.load(), t.modbusWritesAnswered.load(), t.modbusReadBackMismatch.load(), t.status.load(),
        t.statusAnswered.load(), static_cast<unsigned long long>(b.framingErrors()), b.stalledDropped());
    framingErrors_ += b.framingErrors();
    modbusMismatches_ += t.modbusReadBackMismatch.load();
    modbusWrites_ += t.modbusWritesAnswered.load();
    gets200_ += t.gets200.load();
    posts200_ += t.posts200.load();
  }

  void quiesce(const std::string& label) {
    std::this_thread::sleep_for(kQuiet);
    Sample s = sample(label);
    // A message in flight (a kernel log line on its way to the stream's
    // clients) is not one left behind: a count that differs from the
    // baseline's is read again for up to a second before it stands.
    if (!samples_.empty()) {
      const std::set<std::string> drained = logQueueKeys();
      for (int i = 0; i < 10 && !sameQueues(s.ipc.queues, samples_.front().ipc.queues, drained); ++i) {
        std::this_thread::sleep_for(100ms);
        s.ipc = sampleIpc();
      }
    }
    samples_.push_back(s);
  }

  // The log queues, whose counts follow the log's flow: the sixteen log
  // channels (the soak empties them) and the kernel log stream's queue (the
  // data server's forwarder empties it every 10 ms).
  static std::set<std::string> logQueueKeys() {
    std::set<std::string> keys;
    for (int channel = 0; channel < kLogChannels; ++channel) {
      keys.insert(std::to_string(static_cast<int>(ftok(zelor::paths::kLogKeyPath, channel))));
    }
    keys.insert(std::to_string(kKernelLogQueueKey));
    return keys;
  }

  Sample sample(const std::string& label) {
    Sample s;
    s.label = label;
    s.minutes = std::chrono::duration<double, std::ratio<60>>(Clock::now() - start_).count();
    for (const Process& p : stackProcesses({host_, brevan_})) {
      std::string name = p.name;
      while (s.processes.count(name)) name += "'";
      s.processes[name] = sampleProcess(p.pid);
    }
    s.ipc = sampleIpc();
    s.scriptStarts = scriptStarts_;
    sampleHost(host_, hostStderr_, s);
    sampleBaseline(baseline_, work_ + "/baseline_cycle.out", s);
    return s;
  }

  int finish() {
    std::printf("== samples at the quiescent points\n");
    std::printf("    %-11s %6s", "point", "min");
    std::set<std::string> names;
    for (const Sample& s : samples_)
      for (const auto& [n, _] : s.processes) names.insert(n);
    for (const std::string& n : names) std::printf(" | %-16s rss KiB  fd thr", n.substr(0, 16).c_str());
    std::printf(" | queues(msgs) shm sem | gap ms (since last) >8ms overruns | cycle wait cpu ms | alone gap ms\n");
    for (const Sample& s : samples_) {
      std::printf("    %-11s %6.1f", s.label.c_str(), s.minutes);
      for (const std::string& n : names) {
        const auto p = s.processes.find(n);
        if (p == s.processes.end()) {
          std::printf(" | %-16s %7s %3s %3s", "", "-", "-", "-");
        } else {
          std::printf(" | %-16s %7ld %3d %3d", "", p->second.rssKiB, p->second.fds, p->second.threads);
        }
      }
      long messages = 0;
      for (const auto& [_, m] : s.ipc.queues) messages += m;
      std::printf(" | %zu(%ld) %zu %zu | %.1f (%.1f) %lld %lld | %.1f %.1f %.1f | %.1f (%.1f)\n", s.ipc.queues.size(),
                  messages, s.ipc.segments.size(), s.ipc.semaphores.size(), s.longestGapMs, s.windowGapMs, s.longGaps,
                  s.overruns, s.longestCycleMs, s.waitedCycleMs, s.cycleProcessorMs, s.baseLongestMs,
                  s.baseWindowGapMs);
    }

    std::printf("== phases\n");
    for (const PhaseResult& p : phases_)
      std::printf("    %-12s %s  %s\n", p.name.c_str(), p.ok ? "ok" : "FAILED", p.note.c_str());

    std::printf("== pass line\n");
    v_.check(stackAlive(), "no process of the stack died");
    const std::string hostText = readText(hostStderr_);
    v_.check(hostText.find("ERROR: AddressSanitizer") == std::string::npos &&
                 hostText.find("runtime error:") == std::string::npos,
             "no sanitizer report from the host");
    const int hostErrors = unexpectedHostLines(hostText);
    v_.check(hostErrors == 0, "no \"plc host:\" error line (" + std::to_string(hostErrors) + ")");
    v_.check(framingErrors_ == 0, "no feedback framing error (" + std::to_string(framingErrors_) + ")");
    checkExchanges();
    v_.check(modbusMismatches_ == 0 && modbusWrites_ > 0,
             "Modbus writes answered and read back (" + std::to_string(modbusWrites_) + " writes, " +
                 std::to_string(modbusMismatches_) + " mismatches)");
    std::printf("    data port: GETs answered 200 %ld, safe POSTs answered 200 %ld\n", gets200_, posts200_);
    checkSettings();
    if (samples_.size() >= 2) {
      const Sample& base = samples_.front();
      bool fdsSame = true, threadsSame = true, ipcSame = true, semSame = true;
      // The log channels' queues: the soak itself empties them.
      const std::set<std::string> drainedQueues = logQueueKeys();
      const std::string semlibKey = std::to_string(static_cast<int>(ftok(zelor::paths::kSemKeyFile, kSemlibProjectId)));
      std::string fdNote, threadNote, ipcNote, semNote;
      for (const Sample& s : samples_) {
        for (const auto& [n, p] : base.processes) {
          const auto q = s.processes.find(n);
          if (q == s.processes.end()) continue;
          if (q->second.fds != p.fds && fdsSame) {
            fdsSame = false;
            fdNote = n + " " + std::to_string(p.fds) + " -> " + std::to_string(q->second.fds) + " at " + s.label;
          }
          if (q->second.threads != p.threads && threadsSame) {
            threadsSame = false;
            threadNote =
                n + " " + std::to_string(p.threads) + " -> " + std::to_string(q->second.threads) + " at " + s.label;
          }
        }
        if ((!sameQueues(s.ipc.queues, base.ipc.queues, drainedQueues) || s.ipc.segments != base.ipc.segments) &&
            ipcSame) {
          ipcSame = false;
          ipcNote = "at " + s.label + ":";
          for (const auto& [key, count] : s.ipc.queues) {
            const auto was = base.ipc.queues.find(key);
            if (drainedQueues.count(key) != 0 && was != base.ipc.queues.end()) continue;
            if (was == base.ipc.queues.end()) {
              ipcNote += " queue " + key + " new";
            } else if (was->second != count) {
              ipcNote += " queue " + key + " " + std::to_string(was->second) + "->" + std::to_string(count);
            }
          }
          if (s.ipc.segments != base.ipc.segments) ipcNote += " segments differ";
        }
        // The plug-in's start semaphore counts the script starts since then.
        std::map<std::string, std::vector<int>> expectedSems = base.ipc.semaphores;
        const auto semlib = expectedSems.find(semlibKey);
        if (semlib != expectedSems.end() && semlib->second.size() > kPluginStartSem) {
          semlib->second[kPluginStartSem] += s.scriptStarts - base.scriptStarts;
        }
        if (s.ipc.semaphores != expectedSems && semSame) {
          semSame = false;
          semNote = "at " + s.label + ":";
          auto values = [](const std::vector<int>& v) {
            std::string text;
            for (int x : v) {
              if (!text.empty()) text += ',';
              text += std::to_string(x);
            }
            return text;
          };
          for (const auto& [key, now] : s.ipc.semaphores) {
            const auto was = expectedSems.find(key);
            if (was == expectedSems.end()) {
              semNote += " set " + key + " new";
            } else if (was->second != now) {
              semNote += " set " + key + " " + values(was->second) + " -> " + values(now);
            }
          }
          if (s.ipc.semaphores.size() < base.ipc.semaphores.size()) semNote += " a set is gone";
        }
      }
      v_.check(fdsSame, "descriptors as after the idle minute " + fdNote);
      v_.check(threadsSame, "threads as after the idle minute " + threadNote);
      v_.check(ipcSame, "IPC keys and queue message counts (but the log queues') as after the idle minute " + ipcNote);
      v_.check(semSame, "semaphore values as after the idle minute (the plug-in's start semaphore + " +
                            std::to_string(scriptStarts_) + " script starts) " + semNote);
      checkMemory();
    } else {
      v_.check(false, "at least two quiescent samples");
    }
    checkCycle();
    if (samples_.size() >= 2) {
      const Sample& first = samples_.front();
      const Sample& last = samples_.back();
      const double minutes = last.minutes - first.minutes;
      std::printf("    overruns per minute %.2f (idle minute %.2f)\n",
                  minutes > 0 ? static_cast<double>(last.overruns - first.overruns) / minutes : 0.0,
                  idleOverrunsPerMinute_);
    }
    bool balanced = !phases_.empty();
    for (const PhaseResult& p : phases_) balanced = balanced && p.ok;
    v_.check(balanced, "every phase passed (moves accepted " + std::to_string(totalAccepted_) + ", the script's " +
                           std::to_string(scriptAccepted_) + " among them; refused " + std::to_string(totalRefused_) +
                           ")");
    const bool pass = v_.missed == 0;
    std::printf("soak: %s (%d checks met, %d missed, %d min)\n", pass ? "PASS" : "FAIL", v_.met, v_.missed, minutes_);
    return pass ? 0 : 3;
  }

  // The same queue keys and message counts, but for the queues the soak drains.
  static bool sameQueues(const std::map<std::string, long>& a, const std::map<std::string, long>& b,
                         const std::set<std::string>& drained) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, count] : a) {
      const auto other = b.find(key);
      if (other == b.end()) return false;
      if (drained.count(key) == 0 && other->second != count) return false;
    }
    return true;
  }

  // Exchange failures outside the phases that drop on purpose.
  void checkExchanges() {
    const auto counts = watch_.counts();
    long unplanned = 0, planned = 0, slow = 0, late = 0;
    std::string byKind, waits;
    for (int k = 0; k < kPhaseKinds; ++k) {
      const bool onPurpose = k == static_cast<int>(PhaseKind::kGarbage) || k == static_cast<int>(PhaseKind::kStop);
      (onPurpose ? planned : unplanned) += counts[k].failed;
      slow += counts[k].slow;
      late += counts[k].late;
      byKind += std::string(k ? ", " : "") + kindName(k) + " " + std::to_string(counts[k].failed);
      waits += std::string(k ? ", " : "") + kindName(k) + " " + std::to_string(counts[k].recordWaits);
    }
    std::printf("    exchange failures by phase: %s; slow or refused replies %ld, late replies thrown away %ld\n",
                byKind.c_str(), slow, late);
    std::printf("    feedback stream waits for a valid real-time record (brevan, a line per 3 s of waiting): %s\n",
                waits.c_str());
    for (const std::string& e : watch_.examples()) std::printf("      %s\n", e.c_str());
    v_.check(unplanned == 0, "no exchange failure outside the garbage and stop phases (" + std::to_string(unplanned) +
                                 "; in them " + std::to_string(planned) + ")");
  }

  // Settings written during the run read back as last written: each file
  // parses and holds the last mark acknowledged (or the last sent, whose
  // answer may have been lost); the data port gives the same back where it
  // reads the file. The ledger goes to the work dir for the check after the
  // restarts.
  void checkSettings() {
    bool ok = true;
    long writes = 0;
    std::ofstream ledgerFile(work_ + "/settings_ledger.txt", std::ios::trunc);
    for (const SettingsLedger::Entry& e : ledger_.entries()) {
      writes += e.acknowledged;
      const long onDisk = markOf(readText(e.path));
      long served = onDisk;
      if (e.route == "/process/auxJoint/structure") {
        const std::string reply = exchangeOnce(12345, httpRequest("GET", e.route, ""), 2000ms);
        const std::size_t body = reply.find("\r\n\r\n");
        served = answered200(reply) && body != std::string::npos ? markOf(reply.substr(body + 4)) : -3;
      }
      const bool fine = e.acknowledged > 0 && (onDisk == e.acknowledged || onDisk == e.sent) && served == onDisk;
      std::printf("    %s: %ld writes acknowledged (%ld sent); file mark %ld, port mark %ld    %s\n", e.path.c_str(),
                  e.acknowledged, e.sent, onDisk, served, fine ? "ok" : "MISSED");
      ok = ok && fine;
      ledgerFile << e.path << " " << e.acknowledged << " " << e.sent << "\n";
    }
    v_.check(ok && writes > 0, "settings written during the run read back intact (" + std::to_string(writes) +
                                   " writes)");
  }

  // Resident memory flat: the slope over the samples from the end of the
  // first round on (every kind of phase has run once; its first run grows
  // the pools it uses) below 1 % per hour, no sample above the first by 5 %
  // or 4 MiB.
  void checkMemory() {
    const Sample& base = samples_.front();
    for (const auto& [n, p] : base.processes) {
      std::vector<std::pair<double, double>> points;
      long highest = p.rssKiB;
      for (std::size_t i = 0; i < samples_.size(); ++i) {
        const auto q = samples_[i].processes.find(n);
        if (q == samples_[i].processes.end()) continue;
        highest = std::max(highest, q->second.rssKiB);
        if (i >= kFirstRoundSamples) {
          points.emplace_back(samples_[i].minutes / 60.0, static_cast<double>(q->second.rssKiB));
        }
      }
      double slope = 0;
      if (points.size() >= 2) {
        double mx = 0, my = 0;
        for (const auto& [x, y] : points) {
          mx += x;
          my += y;
        }
        mx /= points.size();
        my /= points.size();
        double sxy = 0, sxx = 0;
        for (const auto& [x, y] : points) {
          sxy += (x - mx) * (y - my);
          sxx += (x - mx) * (x - mx);
        }
        slope = sxx > 0 ? sxy / sxx : 0;
      }
      const long rise = highest - p.rssKiB;
      const bool flat = (points.size() < 2 || slope <= kRssSlopePerHour * static_cast<double>(p.rssKiB)) &&
                        rise <= std::max<long>(kRssRiseKiB, static_cast<long>(kRssRiseFraction * p.rssKiB));
      char line[200];
      std::snprintf(line, sizeof line, "%s memory flat: %ld KiB, highest +%ld KiB, slope %.0f KiB/h (%zu points)",
                    n.c_str(), p.rssKiB, rise, slope, points.size());
      v_.check(flat, line);
    }
  }

  // From the idle minute on (the start-up's own gaps are printed before it):
  // the cycle itself never waits long enough to make a gap over the limit,
  // and its gaps between starts are what this machine gives a stand-alone
  // cycle with the same scheduling, measured in the same run: these
  // processors are at times descheduled for tens of milliseconds, which no
  // cycle escapes. A wait is a cycle's time off its processor; the time the
  // machine took the processor away counts as processor time, which is
  // printed, not checked.
  void checkCycle() {
    double gap = -1, waited = -1, processor = -1, cycle = -1, baseGap = -1;
    for (const Sample& s : samples_) {
      gap = std::max(gap, s.windowGapMs);
      waited = std::max(waited, s.waitedCycleMs);
      processor = std::max(processor, s.cycleProcessorMs);
      cycle = std::max(cycle, s.longestCycleMs);
      baseGap = std::max(baseGap, s.baseWindowGapMs);
    }
    char line[400];
    std::snprintf(line, sizeof line,
                  "no cycle waited long enough to make a gap over %.0f ms by itself (%.0f ms): longest wait in a "
                  "cycle %.1f ms (longest cycle %.1f ms, most processor time of a cycle %.1f ms)",
                  kGapLimitMs, kWaitLimitMs, waited, cycle, processor);
    v_.check(waited >= 0 && cycle > 0 && waited <= kWaitLimitMs, line);
    if (samples_.empty()) return;
    const Sample& last = samples_.back();
    std::printf("    gaps between cycle starts: host p50 %.3f p99 %.3f longest %.1f ms, over two periods %lld; "
                "stand-alone cycle p50 %.3f p99 %.3f longest %.1f ms, over two periods %lld\n",
                last.gapP50Ms, last.gapP99Ms, gap, last.longGaps, last.baseP50Ms, last.baseP99Ms, baseGap,
                last.baseLongGaps);
    const double ratio = last.baseP99Ms > 0 ? last.gapP99Ms / last.baseP99Ms : -1;
    std::snprintf(line, sizeof line,
                  "no gap between cycle starts over %.0f ms, or gaps as the stand-alone cycle's: p99 %.3f ms <= "
                  "%.2f x %.3f ms (ratio %.2f)",
                  kGapLimitMs, last.gapP99Ms, kGapRatio, last.baseP99Ms, ratio);
    v_.check(gap > 0 && (gap <= kGapLimitMs || (ratio > 0 && ratio <= kGapRatio)), line);
  }

  static int unexpectedHostLines(const std::string& text) {
    static const char* kNormal[] = {"plc host: cycling",
                                    "plc host: cycles ",
                                    "plc host: longest gap",
                                    "plc host: since the last report",
                                    "plc host: longest cycle parts",
                                    "plc host: RTSStartRobot calls",
                                    "plc host: holding",
                                    "plc host: released",
                                    "plc host: RTSCreateParameter returned 1"};
    int n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("plc host:", 0) != 0) continue;
      if (std::none_of(std::begin(kNormal), std::end(kNormal),
                       [&](const char* ok) { return line.rfind(ok, 0) == 0; })) {
        std::printf("    host: %s\n", line.c_str());
        ++n;
      }
    }
    return n;
  }

  int host_;
  int brevan_;
  int minutes_;
  int baseline_;
  std::string work_;
  std::string hostStderr_;
  ExchangeWatch watch_;
  SettingsLedger ledger_;
  long scriptAccepted_ = 0;
  int scriptStarts_ = 0;
  long modbusMismatches_ = 0;
  long modbusWrites_ = 0;
  long gets200_ = 0;
  long posts200_ = 0;
  Clock::time_point start_;
  std::vector<Listener> ports_;
  std::optional<Pose> home_;
  std::optional<Pose> homeJoints_;
  std::vector<Sample> samples_;
  std::vector<PhaseResult> phases_;
  double idleOverrunsPerMinute_ = 0;
  long totalAccepted_ = 0;
  long totalRefused_ = 0;
  std::uint64_t framingErrors_ = 0;
  Verdicts v_;
};

}  // namespace

// A burst of settings writes through the data port: the Modbus function
// settings file as it is, with a "soakMark" key counting up, as fast as the
// port answers, for `seconds` (or until the port is gone). Prints each mark
// the port acknowledged, so that a kill in the middle can be checked against
// what the file holds afterwards.
int settingsBurst(int seconds, const std::string& path) {
  std::string text = readText(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
    std::fprintf(stderr, "settings burst: %s is not a JSON object\n", path.c_str());
    return 2;
  }
  const std::string head = text.substr(0, text.size() - 1);
  const bool empty = text.find_first_not_of(" \t\r\n", 1) == text.size() - 1;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  long written = 0;
  for (long mark = 1; Clock::now() < end; ++mark) {
    const std::string body = head + (empty ? "" : ",") + "\"soakMark\": " + std::to_string(mark) + "}";
    const std::string reply = exchangeOnce(12345, httpRequest("POST", "/settings/function/modbusctrl", body), 2000ms);
    if (reply.rfind("HTTP/1.1 200", 0) == 0) {
      std::printf("acknowledged %ld\n", mark);
      ++written;
    } else if (reply.empty()) {
      break;  // the data server is gone
    }
  }
  std::printf("settings burst: %ld writes acknowledged\n", written);
  return 0;
}

}  // namespace zelor::bench

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  if (argc == 4 && std::string(argv[1]) == "--settings-burst") {
    return zelor::bench::settingsBurst(std::atoi(argv[2]), argv[3]);
  }
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: soak <host pid> <brevan pid> <minutes> <work dir> <stand-alone cycle pid>\n"
                 "       soak --settings-burst <seconds> <modbusctrl.json>\n");
    return 2;
  }
  zelor::bench::Soak soak(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), argv[4], std::atoi(argv[5]));
  return soak.run();
}
