#include "lib/common/process/stop_by_name.h"

#include <signal.h>

#include <algorithm>
#include <thread>

#include "lib/common/process/proc_entry.h"

namespace zelor::common::process {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(5);

bool contains(const std::vector<pid_t>& pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

// Signals every process of the name not yet in sent, until none of the name
// is left or the deadline has passed; the processes still there.
std::vector<pid_t> signalUntilGone(const std::string& name, int signal, std::vector<pid_t>& sent,
                                   Clock::time_point deadline) {
  for (;;) {
    const std::vector<pid_t> living = FindByName(name);
    for (const pid_t pid : living) {
      if (contains(sent, pid)) continue;
      sent.push_back(pid);
      kill(pid, signal);
    }
    if (living.empty() || Clock::now() >= deadline) return living;
    std::this_thread::sleep_for(kPoll);
  }
}

std::string list(const std::vector<pid_t>& pids) {
  std::string text = "[";
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(pids[i]);
  }
  return text + "]";
}

}  // namespace

StopReport StopByName(const std::string& name, std::chrono::milliseconds grace, std::chrono::milliseconds killWait) {
  StopReport report;
  if (name.empty()) return report;
  const std::vector<pid_t> stubborn = signalUntilGone(name, SIGTERM, report.found, Clock::now() + grace);
  if (stubborn.empty()) return report;
  report.left = signalUntilGone(name, SIGKILL, report.killed, Clock::now() + killWait);
  // A process that showed up during the kill wait was not sent SIGTERM.
  for (const pid_t pid : report.killed) {
    if (!contains(report.found, pid)) report.found.push_back(pid);
  }
  return report;
}

std::string Describe(const StopReport& report) {
  return "found " + list(report.found) + ", killed " + list(report.killed) + ", left " + list(report.left);
}

}  // namespace zelor::common::process
