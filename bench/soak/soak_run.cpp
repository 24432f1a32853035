#include "bench/soak/soak_run.h"

#include <sys/ipc.h>
#include <unistd.h>

#include <cstdio>
#include <ratio>
#include <thread>

#include "bench/command_load/stack_clients.h"
#include "bench/soak/constants.h"
#include "install_paths.h"

namespace zelor::bench::soak {

Soak::Soak(int host, int brevan, int minutes, const std::string& work, int baseline)
    : host_(host),
      brevan_(brevan),
      minutes_(minutes),
      baseline_(baseline),
      work_(work),
      hostStderr_(work + "/host.stderr"),
      watch_(work + "/host.stdout") {}

int Soak::run() {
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
  std::printf(
      "    host at the idle minute's start: longest gap %.1f ms (longest cycle %.1f ms), gaps over two "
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

bool Soak::enable() {
  if (onePacket30004(60s).empty()) return false;
  const std::string reply = commandOnce(29999, "EnableRobot()", 30s);
  std::printf("    EnableRobot() answered \"%s\"\n", reply.c_str());
  return reply.rfind("0,{},", 0) == 0 && waitForStillArm(30s);
}

void Soak::quiesce(const std::string& label) {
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
std::set<std::string> Soak::logQueueKeys() {
  std::set<std::string> keys;
  for (int channel = 0; channel < kLogChannels; ++channel) {
    keys.insert(std::to_string(static_cast<int>(ftok(zelor::paths::kLogKeyPath, channel))));
  }
  keys.insert(std::to_string(kKernelLogQueueKey));
  return keys;
}

Sample Soak::sample(const std::string& label) {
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

// The same queue keys and message counts, but for the queues the soak drains.
bool Soak::sameQueues(const std::map<std::string, long>& a, const std::map<std::string, long>& b,
                      const std::set<std::string>& drained) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, count] : a) {
    const auto other = b.find(key);
    if (other == b.end()) return false;
    if (drained.count(key) == 0 && other->second != count) return false;
  }
  return true;
}

}  // namespace zelor::bench::soak
