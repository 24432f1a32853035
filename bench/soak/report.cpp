/*
 * Prints the soak's results and decides pass or fail. report prints one background load's traffic
 * counters and adds the figures the pass line needs to running totals, so it must run for each
 * load before finish. finish prints the quiescent samples as a table and then the phase results.
 * It then runs the checks and returns 0 when v_.missed is zero, 3 otherwise. Most checks compare
 * every later sample with the first one.
 */
#include "bench/soak/soak_run.h"

#include <sys/ipc.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/soak/background.h"
#include "bench/soak/constants.h"
#include "bench/soak/text_file.h"
#include "install_paths.h"

namespace zelor::bench::soak {

void Soak::report(const Background& b) {
  const Traffic& t = b.traffic();
  std::printf(
      "    http %ld (%ld answered; GET %ld, 200 %ld; POST %ld, 200 %ld; settings writes %ld, acknowledged %ld)\n"
      "    modbus %ld (%ld answered; writes %ld, answered %ld; read-back mismatches %ld), rtu status %ld "
      "(%ld answered), feedback framing errors %llu, stalled readers dropped %d\n",
      t.http.load(), t.httpAnswered.load(), t.gets.load(), t.gets200.load(), t.posts.load(), t.posts200.load(),
      t.settingsWrites.load(), t.settingsAcknowledged.load(), t.modbus.load(), t.modbusAnswered.load(),
      t.modbusWrites.load(), t.modbusWritesAnswered.load(), t.modbusReadBackMismatch.load(), t.status.load(),
      t.statusAnswered.load(), static_cast<unsigned long long>(b.framingErrors()), b.stalledDropped());
  // Totals across calls: finish requires zero framing errors and zero read-back mismatches, and at
  // least one answered Modbus write.
  framingErrors_ += b.framingErrors();
  modbusMismatches_ += t.modbusReadBackMismatch.load();
  modbusWrites_ += t.modbusWritesAnswered.load();
  gets200_ += t.gets200.load();
  posts200_ += t.posts200.load();
}

int Soak::finish() {
  std::printf("== samples at the quiescent points\n");
  std::printf("    %-11s %6s", "point", "min");
  // A sorted union of process names over all samples gives fixed columns; a process missing from a
  // sample prints dashes, and names are cut to 16 characters.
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
    // Total messages across all queues, printed in parentheses after the queue count.
    long messages = 0;
    for (const auto& [_, m] : s.ipc.queues) messages += m;
    std::printf(" | %zu(%ld) %zu %zu | %.1f (%.1f) %lld %lld | %.1f %.1f %.1f | %.1f (%.1f)\n", s.ipc.queues.size(),
                messages, s.ipc.segments.size(), s.ipc.semaphores.size(), s.longestGapMs, s.windowGapMs, s.longGaps,
                s.overruns, s.longestCycleMs, s.waitedCycleMs, s.cycleProcessorMs, s.baseLongestMs, s.baseWindowGapMs);
  }

  std::printf("== phases\n");
  for (const PhaseResult& p : phases_)
    std::printf("    %-12s %s  %s\n", p.name.c_str(), p.ok ? "ok" : "FAILED", p.note.c_str());

  std::printf("== pass line\n");
  v_.check(stackAlive(), "no process of the stack died");
  const std::string hostText = readText(hostStderr_);
  // The host's standard error is searched over the whole run for sanitizer headers and runtime
  // error lines.
  v_.check(hostText.find("ERROR: AddressSanitizer") == std::string::npos &&
               hostText.find("runtime error:") == std::string::npos,
           "no sanitizer report from the host");
  const int hostErrors = unexpectedHostLines(hostText);
  v_.check(hostErrors == 0, "no \"plc host:\" error line (" + std::to_string(hostErrors) + ")");
  v_.check(framingErrors_ == 0, "no feedback framing error (" + std::to_string(framingErrors_) + ")");
  checkExchanges();
  v_.check(modbusMismatches_ == 0 && modbusWrites_ > 0, "Modbus writes answered and read back (" +
                                                            std::to_string(modbusWrites_) + " writes, " +
                                                            std::to_string(modbusMismatches_) + " mismatches)");
  std::printf("    data port: GETs answered 200 %ld, safe POSTs answered 200 %ld\n", gets200_, posts200_);
  checkSettings();
  // With fewer than two samples nothing can be compared, so the else branch fails this check
  // outright.
  if (samples_.size() >= 2) {
    const Sample& base = samples_.front();
    bool fdsSame = true, threadsSame = true, ipcSame = true, semSame = true;
    // The log channels' queues: the soak itself empties them.
    const std::set<std::string> drainedQueues = logQueueKeys();
    // The semlib set's key as a decimal string, to look it up among the sampled semaphore keys.
    const std::string semlibKey = std::to_string(static_cast<int>(ftok(zelor::paths::kSemKeyFile, kSemlibProjectId)));
    std::string fdNote, threadNote, ipcNote, semNote;
    for (const Sample& s : samples_) {
      for (const auto& [n, p] : base.processes) {
        const auto q = s.processes.find(n);
        // A process absent from a later sample is skipped rather than counted as a change.
        if (q == s.processes.end()) continue;
        // Only the first difference of each kind fills its note, since the flag turns false there;
        // later samples are still scanned but not reported.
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
          // A log queue present at baseline is skipped whatever its count, but a new log queue
          // still shows as new.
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
      // The expected value grows by the script starts between the base sample and this one: base
      // value 1, scriptStarts 2 at base and 5 now expects 4. A set too small for kPluginStartSem
      // is compared unchanged.
      if (semlib != expectedSems.end() && semlib->second.size() > kPluginStartSem) {
        semlib->second[kPluginStartSem] += s.scriptStarts - base.scriptStarts;
      }
      if (s.ipc.semaphores != expectedSems && semSame) {
        semSame = false;
        semNote = "at " + s.label + ":";
        // Joins semaphore values with commas for the note, e.g. 1,0,3.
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
        // A set present at base but gone now appears in neither branch above, so only the size
        // drop flags it.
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
    // Overruns per minute over the whole run: 30 more overruns across 15 minutes prints 2.00, and
    // a zero span prints 0.
    const double minutes = last.minutes - first.minutes;
    std::printf("    overruns per minute %.2f (idle minute %.2f)\n",
                minutes > 0 ? static_cast<double>(last.overruns - first.overruns) / minutes : 0.0,
                idleOverrunsPerMinute_);
  }
  // An empty phase list counts as unbalanced, so a run with no phases fails.
  bool balanced = !phases_.empty();
  for (const PhaseResult& p : phases_) balanced = balanced && p.ok;
  v_.check(balanced, "every phase passed (moves accepted " + std::to_string(totalAccepted_) + ", the script's " +
                         std::to_string(scriptAccepted_) + " among them; refused " + std::to_string(totalRefused_) +
                         ")");
  const bool pass = v_.missed == 0;
  std::printf("soak: %s (%d checks met, %d missed, %d min)\n", pass ? "PASS" : "FAIL", v_.met, v_.missed, minutes_);
  // Exit code 3 marks a failed soak.
  return pass ? 0 : 3;
}

}  // namespace zelor::bench::soak
