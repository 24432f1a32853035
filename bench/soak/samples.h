#pragma once

// Samples of the stack at a quiescent point: each process's memory,
// descriptors and threads, the System V objects, and the cycle figures of the
// host and of the stand-alone cycle.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zelor::bench::soak {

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

ProcessSample sampleProcess(int pid);

IpcSample sampleIpc();

// The host's counters: SIGUSR2, then its report lines from its standard error.
void sampleHost(int hostPid, const std::string& hostStderr, Sample& s);

// The stand-alone cycle's report: SIGUSR2, then its line on its output.
void sampleBaseline(int pid, const std::string& output, Sample& s);

}  // namespace zelor::bench::soak
