#include "sim/plc_host/plc_host.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "install_paths.h"
#include "utils/json/json_project_reader.h"
#include "sim/plc_host/quillon_side.h"
#include "sim/plc_host/shared_library.h"
#include "tests/algs/support/robot_param_fixture.h"

namespace zelor::sim {

namespace {

constexpr int kRealTimePriority = 80;

std::int64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Lock-free maximum; a reporter may reset it between two updates.
void raiseTo(std::atomic<std::int64_t>& most, std::int64_t value) {
  std::int64_t seen = most.load();
  while (value > seen && !most.compare_exchange_weak(seen, value)) {
  }
}

// The processor time of the calling thread. A machine whose processors are
// taken away now and then (a virtual one) counts that time in it too.
std::int64_t threadProcessorNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

timespec toTimespec(std::int64_t ns) { return timespec{static_cast<time_t>(ns / 1000000000), ns % 1000000000}; }

// As a real-time runtime does: pages once touched stay in memory, so a
// rarely run path of the cycle is never read back from disk after the
// system paged it out. On fault, not all at once: the thread stacks and a
// sanitizer's shadow are far larger than what is ever touched.
void lockMemory() {
  if (mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0) {
    std::fprintf(stderr, "plc host: memory lock not permitted (%s), pages may be paged out\n", std::strerror(errno));
  }
}

void useRealTimePolicy() {
  lockMemory();
  sched_param param{};
  param.sched_priority = kRealTimePriority;
  if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
    std::fprintf(stderr, "plc host: SCHED_FIFO not permitted, cycling with the normal policy\n");
  }
}

}  // namespace

std::vector<std::uint8_t> FixtureBlock() {
  const RobotParamBlock block = zelor::test::FixtureParamBlock();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
  return std::vector<std::uint8_t>(bytes, bytes + sizeof block);
}

PlcHost::PlcHost(PlcHostOptions options) : options_(std::move(options)) {}

PlcHost::~PlcHost() { Stop(); }

bool PlcHost::Start(std::string& error) {
  if (dataServerMode()) return startDataServer(error);
  if (options_.loadProject) {
    // The settings globals the kernel reads hold the project's values.
    static JsonProjectReader reader;
  }
  if (!LoadKernelLibrary(options_.libraries, api_, error)) return false;
  if (!options_.logFile.empty() && !mailbox_.log().OpenFile(options_.logFile.c_str())) {
    error = "cannot open the log file " + options_.logFile;
    return false;
  }
  if (!segment_.Create(options_.segmentKey, error)) return false;
  started_ = true;
  drive_ = std::make_unique<SimAxesGroup>(records().axesGroup, options_.drive);
  side_ = std::make_unique<VantrelSide>(api_, mailbox_, options_.block);
  {
    std::lock_guard<std::mutex> lock(kernelMutex_);
    if (!side_->Start(records().axesGroup, error)) return false;
  }
  if (!options_.socketPath.empty() &&
      !endpoint_.Start(options_.socketPath, [this](const Packet& request, Packet& reply) { return Call(request, reply); },
                       error)) {
    return false;
  }
  return true;
}

bool PlcHost::startDataServer(std::string& error) {
  if (options_.fifoLog.empty()) {
    error = "data-server mode needs a log file for the FIFO";
    return false;
  }
  // Loaded first, it answers libquillon's need of libvantrel by its name.
  if (!options_.dataServerKernel.empty() &&
      OpenSharedLibrary(options_.dataServerKernel, RTLD_NOW | RTLD_GLOBAL, error) == nullptr) {
    return false;
  }
  if (!LoadQuillonLibrary(options_.dataServer, quillon_, error)) return false;
  if (options_.loadProject) {
    // Built after libquillon bound the collision setting to the kernel's switch.
    static JsonProjectReader reader;
  }
  // The data server turns this process's standard output into its FIFO: the
  // echo keeps the output the host was started with.
  if (options_.fifoEchoClients) {
    const int terminal = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (terminal == -1) {
      error = std::string("cannot keep the standard output for the client lines: ") + std::strerror(errno);
      return false;
    }
    fifoCopy_.EchoClientLines(terminal);
  }
  if (!fifoCopy_.Start(zelor::paths::kFifoCodesys, {options_.fifoLog, options_.fifoLogMaxBytes},
                       {options_.fifoKernelLog, options_.fifoKernelLogMaxBytes}, error)) {
    return false;
  }
  if (!segment_.Create(options_.segmentKey, error)) return false;
  started_ = true;
  if (options_.pcMode) {
    const std::int32_t one = 1;
    std::memcpy(records().plcStatus + kPlcModeWordOffset, &one, sizeof one);
  }
  drive_ = std::make_unique<SimAxesGroup>(records().axesGroup, options_.drive);
  side_ = std::make_unique<QuillonSide>(quillon_, durations_);
  std::lock_guard<std::mutex> lock(kernelMutex_);
  return side_->Start(records().axesGroup, error);
}

int PlcHost::collisionSwitch() const {
  if (dataServerMode()) return quillon_.gIsCollisionDect != nullptr ? *quillon_.gIsCollisionDect : -1;
  return api_.gIsCollisionDect != nullptr ? *api_.gIsCollisionDect : -1;
}

void PlcHost::cycleLocked() {
  PlcHostRecords& r = records();
  const std::int64_t begin = nowNs();
  drive_->Step();
  const std::int64_t driven = nowNs();
  side_->Cycle(r.di, r.dout);
  const std::int64_t cycled = nowNs();
  side_->Status(r.plcStatus);
  raiseTo(longestPartNs_[kPartDrives], driven - begin);
  raiseTo(longestPartNs_[kPartCycle], cycled - driven);
  raiseTo(longestPartNs_[kPartStatus], nowNs() - cycled);
  cycles_.fetch_add(1);
}

void PlcHost::Cycle() {
  const std::int64_t asked = nowNs();
  std::lock_guard<std::mutex> lock(kernelMutex_);
  raiseTo(longestPartNs_[kPartLock], nowNs() - asked);
  cycleLocked();
}

void PlcHost::Run(bool realTime, const std::atomic<bool>& stop, std::uint64_t maxCycles) {
  running_.store(true);
  if (realTime) useRealTimePolicy();
  std::int64_t deadline = nowNs();
  std::int64_t lastStart = 0;
  for (std::uint64_t n = 0; !stop.load() && (maxCycles == 0 || n < maxCycles); ++n) {
    std::int64_t start = 0;
    std::int64_t processorBefore = 0;
    if (realTime) {
      start = nowNs();
      if (lastStart != 0) noteGap(start - lastStart);
      lastStart = start;
      processorBefore = threadProcessorNs();
    }
    Cycle();
    if (!realTime) continue;
    deadline += kPeriodNs;
    const std::int64_t done = nowNs();
    const std::int64_t processor = threadProcessorNs() - processorBefore;
    raiseTo(windowCycleNs_, done - start);
    raiseTo(windowProcessorNs_, processor);
    // Off its processor inside the cycle: the thread waited (under SCHED_FIFO
    // no thread of the normal policy takes the processor from it; without it,
    // being preempted counts here too).
    raiseTo(windowWaitedNs_, done - start - processor);
    if (Figures* wanted = figuresWanted_.exchange(nullptr)) {
      std::lock_guard<std::mutex> lock(kernelMutex_);
      wanted->durations = durations_;
      wanted->gaps = gaps_;
      figuresDone_.store(true);
    }
    if (done > deadline) {
      overruns_.fetch_add(1);
      deadline = done;  // start afresh rather than catch up in a burst
      continue;
    }
    const timespec wake = toTimespec(deadline);
    // A signal ends the sleep early; the loop then sees the stop flag.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
  }
  running_.store(false);
}

void PlcHost::noteGap(std::int64_t gapNs) {
  {
    std::lock_guard<std::mutex> lock(gapMutex_);
    raiseTo(longestGapNs_, gapNs);
    raiseTo(windowGapNs_, gapNs);
  }
  if (gapNs > 2 * kPeriodNs) longGaps_.fetch_add(1);
  std::lock_guard<std::mutex> lock(kernelMutex_);
  gaps_.Add(gapNs);
}

void PlcHost::figures(Figures& out) {
  if (running_.load()) {
    figuresDone_.store(false);
    figuresWanted_.store(&out);
    for (int n = 0; n < 200 && running_.load() && !figuresDone_.load(); ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (figuresWanted_.exchange(nullptr) == nullptr) {
      // Taken by the cycle thread, which copies without waiting on anyone.
      while (!figuresDone_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
  }
  std::lock_guard<std::mutex> lock(kernelMutex_);
  out.durations = durations_;
  out.gaps = gaps_;
}

PlcHost::Window PlcHost::takeWindow() {
  Window window;
  {
    std::lock_guard<std::mutex> lock(gapMutex_);
    window.longestGapNs = longestGapNs_.load();
    window.gapNs = windowGapNs_.exchange(0);
  }
  window.cycleNs = windowCycleNs_.exchange(0);
  window.waitedNs = windowWaitedNs_.exchange(0);
  window.processorNs = windowProcessorNs_.exchange(0);
  return window;
}

bool PlcHost::Call(const Packet& request, Packet& reply) {
  auto exchange = mailbox_.ExchangeLock();
  mailbox_.Post(request);
  bool answered = false;
  if (running_.load()) {
    answered = mailbox_.WaitReply(reply, std::chrono::steady_clock::now() + std::chrono::seconds(2));
  } else {
    for (int n = 0; n < kReplyCycles && !answered; ++n) {
      Cycle();
      answered = mailbox_.TakeReply(reply);
    }
  }
  if (!answered) mailbox_.Abandon();
  return answered;
}

void PlcHost::Release() {
  if (!side_) return;
  std::lock_guard<std::mutex> lock(kernelMutex_);
  side_->Stop();
}

void PlcHost::Stop() {
  endpoint_.Stop();
  Release();
  // The release's lines are in the FIFO by now.
  fifoCopy_.Stop();
  if (started_) segment_.Remove();
  started_ = false;
}

}  // namespace zelor::sim
