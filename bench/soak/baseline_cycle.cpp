// The cycle baseline of the soak: a minimal stand-alone 4 ms cycle with none
// of the controller's code, scheduled as the PLC host schedules its cycle
// (SCHED_FIFO 80 where permitted, touched pages locked, absolute deadlines,
// a deadline already past starts afresh). What the machine alone does to a
// cycle thread shows in its gaps between cycle starts; the soak compares the
// host's with them.
//   soak_baseline_cycle
// SIGUSR2 prints a report to standard output (gap p50, p99 and max, the gaps
// over two periods, the longest since the previous report); SIGINT or SIGTERM
// prints it once more and ends it.
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr std::int64_t kPeriodNs = 4'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr int kPriority = 80;
constexpr int kBins = 100'000;  // 1 µs each, up to 100 ms

std::atomic<bool> gStop{false};
std::atomic<bool> gReport{false};

void onStop(int) { gStop.store(true); }
void onReport(int) { gReport.store(true); }

std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

// Gaps between cycle starts: a histogram of 1 µs bins (longer ones in the
// last), the longest kept exactly, the longest since the previous report.
// The cycle thread writes, the reporting thread reads: all relaxed atomics.
struct Gaps {
  std::array<std::atomic<std::uint32_t>, kBins> bins{};
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> overTwoPeriods{0};
  std::atomic<std::int64_t> longestNs{0};
  std::atomic<std::int64_t> windowNs{0};

  static void raise(std::atomic<std::int64_t>& most, std::int64_t value) {
    std::int64_t seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
  }

  void add(std::int64_t ns) {
    bins[static_cast<std::size_t>(std::clamp<std::int64_t>(ns / 1000, 0, kBins - 1))].fetch_add(1);
    count.fetch_add(1);
    if (ns > 2 * kPeriodNs) overTwoPeriods.fetch_add(1);
    raise(longestNs, ns);
    raise(windowNs, ns);
  }

  double percentileUs(double share) const {
    const double longestUs = static_cast<double>(longestNs.load()) / 1000.0;
    const auto wanted = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(count.load()))));
    std::uint64_t seen = 0;
    for (int i = 0; i < kBins; ++i) {
      seen += bins[static_cast<std::size_t>(i)].load();
      if (seen >= wanted) return std::min(static_cast<double>(i + 1), longestUs);
    }
    return longestUs;
  }
};

Gaps gGaps;

void report() {
  std::printf("baseline cycle: gaps p50 %.0f us p99 %.0f us max %.0f us, over 8 ms %llu, since the last report "
              "longest %.0f us\n",
              gGaps.percentileUs(0.50), gGaps.percentileUs(0.99), static_cast<double>(gGaps.longestNs.load()) / 1000.0,
              static_cast<unsigned long long>(gGaps.overTwoPeriods.load()),
              static_cast<double>(gGaps.windowNs.exchange(0)) / 1000.0);
  std::fflush(stdout);
}

void cycle() {
  sched_param param{};
  param.sched_priority = kPriority;
  if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
    std::printf("baseline cycle: SCHED_FIFO not permitted, normal policy\n");
    std::fflush(stdout);
  }
  std::int64_t deadline = nowNs();
  std::int64_t lastStart = 0;
  while (!gStop.load()) {
    const std::int64_t start = nowNs();
    if (lastStart != 0) gGaps.add(start - lastStart);
    lastStart = start;
    deadline += kPeriodNs;
    const std::int64_t done = nowNs();
    if (done > deadline) {
      deadline = done;
      continue;
    }
    const timespec wake{static_cast<time_t>(deadline / kNsPerSecond), static_cast<long>(deadline % kNsPerSecond)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
  }
}

}  // namespace

int main() {
  struct sigaction stop {};
  stop.sa_handler = onStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  struct sigaction ask {};
  ask.sa_handler = onReport;
  sigaction(SIGUSR2, &ask, nullptr);
  if (mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0) {
    std::printf("baseline cycle: memory lock not permitted (%s)\n", std::strerror(errno));
  }
  // The cycle on a thread of its own, the reports on this one, as in the host.
  std::thread cycles(cycle);
  while (!gStop.load()) {
    if (gReport.exchange(false)) report();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  cycles.join();
  report();
  return 0;
}
