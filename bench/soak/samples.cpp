/*
 * Gathers what a quiescent sample holds. Per-process memory, threads and descriptors come from
 * /proc, and the System V queues, segments and semaphores from /proc/sysvipc. The cycle figures
 * come from what the host and the stand-alone cycle print when sent SIGUSR2. The two report
 * readers note the output's length, signal, and parse only text written after that, so older
 * reports in the same file are never read.
 */
#include "bench/soak/samples.h"

#include <dirent.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "bench/soak/text_file.h"

namespace zelor::bench::soak {

using namespace std::chrono_literals;

namespace {

// The number after the first `what` at or after `from`, or -1.
double numberAfter(const std::string& text, const char* what, std::size_t from = 0) {
  const std::size_t at = text.find(what, from);
  // atof skips leading blanks and stops at the first non-numeric character, so "gap 1234 x" with
  // what "gap " yields 1234.
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + std::strlen(what));
}

}  // namespace

ProcessSample sampleProcess(int pid) {
  ProcessSample s;
  const std::string base = "/proc/" + std::to_string(pid);
  std::istringstream status(readText(base + "/status"));
  for (std::string line; std::getline(status, line);) {
    // Offsets 6 and 8 are the lengths of the prefixes; atol and atoi skip the spaces that follow.
    if (line.rfind("VmRSS:", 0) == 0) s.rssKiB = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) s.threads = std::atoi(line.c_str() + 8);
  }
  if (DIR* dir = opendir((base + "/fd").c_str())) {
    while (const dirent* e = readdir(dir)) {
      // Skips the . and .. entries; an fd directory that cannot be opened leaves the count at 0.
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
      // Only rows with five or more fields are kept, so index 4 below is always present.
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
    // GETALL fills one value per semaphore; when the set has none or semctl fails, the key is
    // still recorded with no values.
    if (count > 0 && semctl(id, 0, GETALL, values.data()) == 0) out.assign(values.begin(), values.end());
    s.semaphores[r[0]] = out;
  }
  return s;
}

void sampleHost(int hostPid, const std::string& hostStderr, Sample& s) {
  const std::size_t before = readText(hostStderr).size();
  kill(hostPid, SIGUSR2);
  // Up to 100 polls 20 ms apart, about two seconds; if the report never completes, the fields keep
  // their -1 defaults.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(20ms);
    const std::string text = readText(hostStderr);
    if (text.size() <= before) continue;
    const std::string fresh = text.substr(before);
    const std::size_t gap = fresh.find("longest gap between cycle starts ");
    const std::size_t cyc = fresh.find("plc host: cycles ");
    const std::size_t window = fresh.find("since the last report longest gap ");
    // All three report lines must have arrived before parsing; otherwise the next poll tries
    // again.
    if (gap == std::string::npos || cyc == std::string::npos || window == std::string::npos) continue;
    const auto figure = [&](const char* what, std::size_t from) { return numberAfter(fresh, what, from) / 1000.0; };
    s.windowGapMs = figure("since the last report longest gap ", 0);
    s.longestCycleMs = figure("longest cycle ", window);
    s.waitedCycleMs = figure("longest wait in a cycle ", window);
    s.cycleProcessorMs = figure("most processor time of a cycle ", window);
    s.gapP50Ms = figure(" p50 ", gap);
    s.gapP99Ms = figure(" p99 ", gap);
    // 33, 15 and 9 are the lengths of the matched markers, so each parse starts right after its
    // text; values are divided by 1000 into the Ms fields.
    s.longestGapMs = std::atof(fresh.c_str() + gap + 33) / 1000.0;
    const std::size_t over = fresh.find("gaps over 8 ms ", gap);
    if (over != std::string::npos) s.longGaps = std::atoll(fresh.c_str() + over + 15);
    const std::size_t overruns = fresh.find("overruns ", cyc);
    if (overruns != std::string::npos) s.overruns = std::atoll(fresh.c_str() + overruns + 9);
    return;
  }
}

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
    // Waits for the newline so the whole line is in before its figures are read, each searched
    // from the line's start.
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

}  // namespace zelor::bench::soak
