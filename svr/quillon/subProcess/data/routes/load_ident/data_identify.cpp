// Load identification runs: the collecting thread lends the motion library
// the identification buffer, waits for the excitation script to start and to
// end, writes the samples to /tmp/<name>.csv and, after the second run, has
// the control program take the files.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iomanip>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/protocol/excit_record.h"
#include "lib/common/router/message_router.h"
#include "lib/common/thread/cpu_pinning.h"
#include "lib/common/util/write_all.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/routes/load_ident/excit_buffer_release.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"

namespace {

using zelor::modules::router::MessageRouter;
using zelor::common::util::writeAll;

constexpr unsigned kIdentifyCpu = 1;
constexpr int kShownCpus = 4;
constexpr std::uint32_t kMinRecords = 100;
constexpr std::uint32_t kLinesPerPause = 1000;
constexpr auto kLinePause = std::chrono::milliseconds(10);
constexpr auto kStartPoll = std::chrono::seconds(1);
constexpr auto kEndPoll = std::chrono::seconds(2);
constexpr auto kHandOverPause = std::chrono::seconds(1);
constexpr auto kDonePoll = std::chrono::seconds(2);
// A stopped run gives the buffer back within a poll slice; a new run waits
// that long for it.
constexpr auto kBufferPoll = std::chrono::milliseconds(50);
constexpr int kBufferPolls = 100;
constexpr unsigned char kFilesReadyChannel = 11;
constexpr unsigned char kFilesTakenChannel = 12;
constexpr int kSignificantDigits = 7;

std::atomic_ref<tagExcit6Pos*> bufferPointer() { return std::atomic_ref<tagExcit6Pos*>(g_tagExcit_6Pos); }
std::atomic_ref<std::uint32_t> bufferSize() { return std::atomic_ref<std::uint32_t>(g_tagExcit_6Pos_size); }

void pinToIdentifyCpu() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  CPU_SET(zelor::common::thread::placedCpu(kIdentifyCpu), &mask);
  if (sched_setaffinity(0, sizeof mask, &mask) != 0) std::printf("set process affinity failed\n");
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) {
    std::printf("get process affinity failed\n");
    return;
  }
  for (int cpu = 0; cpu < kShownCpus; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) std::printf("[setProcessToCPU] Policy: %d, running processor : %d\n", sched_getscheduler(0), cpu);
  }
}

int luaRunStatus() {
  return lua_calls::runStatus();
}

// /tmp is everyone's: a name there may already be a link or a file planted
// by another user. The old entry goes (the link itself, never what it
// points at) and the file is made afresh, never through a link.
int createPrivateFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void writeCsv(const std::string& path, const tagExcit6Pos* records, std::uint32_t count) {
  const int fd = createPrivateFile(path);
  if (fd < 0) {
    DATA_LOG(kError, "can not open {}", path);
    return;
  }
  std::ostringstream line;
  line << std::setprecision(kSignificantDigits);
  bool ok = true;
  for (std::uint32_t i = 0; ok && i < count; ++i) {
    const tagExcit6Pos& r = records[i];
    line.str({});
    for (float v : r.q) line << v << ",";
    for (float v : r.torque) line << v << ",";
    for (std::uint32_t v : r.zero) line << v << ",";
    line << "\n";
    ok = writeAll(fd, line.str());
    if ((i + 1) % kLinesPerPause == 0) std::this_thread::sleep_for(kLinePause);
  }
  if (close(fd) != 0 || !ok) DATA_LOG(kError, "can not write {}", path);
}

}  // namespace

bool DataSubProcess::identifySleep(std::chrono::milliseconds time, const IdentifyRun& run) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (loopRun_.load() && !run.stopped.load()) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds::zero()) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
  }
  return false;
}

void DataSubProcess::saveExcitProcess(const std::string name, const int identifyTime, IdentifyRun& run) {
  pinToIdentifyCpu();
  DATA_LOG(kInfo, "Start saveExcitProcess...,");

  auto* buffer = new (std::nothrow) tagExcit6Pos[kExcitRecordCapacity]();
  if (buffer == nullptr) {
    DATA_LOG(kError, "saveExcitProcess: no memory for the identification buffer");
    finishIdentify(run, kIdentifyFailed);
    return;
  }
  // The size is already 0 when no run holds the buffer (released runs clear it); a run that finds the buffer
  // taken must leave the running run's count alone. A stopped run gives it back within a poll slice.
  bool taken = false;
  for (int poll = 0; !taken && poll < kBufferPolls; ++poll) {
    tagExcit6Pos* expected = nullptr;
    taken = bufferPointer().compare_exchange_strong(expected, buffer, std::memory_order_release,
                                                   std::memory_order_relaxed);
    if (!taken && !identifySleep(kBufferPoll, run)) break;
  }
  if (!taken) {
    delete[] buffer;
    if (run.stopped.load()) {
      DATA_LOG(kInfo, "saveExcitProcess: the run {} was stopped", name);
    } else if (loopRun_.load()) {
      DATA_LOG(kError, "saveExcitProcess: g_tagExcit_6Pos is in use by another run");
      finishIdentify(run, kIdentifyFailed);
    }
    return;
  }

  // The script's start (or a stop request), then its end.
  for (;;) {
    const int status = luaRunStatus();
    DATA_LOG(kInfo, ".........Wait Lua Running status:{}........", status);
    if (status == 1 || run.stopped.load()) break;
    if (!identifySleep(kStartPoll, run)) break;
  }
  int status = 0;
  while (loopRun_.load() && !run.stopped.load() && (status = luaRunStatus()) != 0) {
    DATA_LOG(kInfo, "wait  stop status ...");
    if (!identifySleep(kEndPoll, run)) break;
  }
  if (!loopRun_.load()) {
    releaseExcitBuffer(buffer);
    return;
  }
  // What a stopped run collected is no identification: no file, no hand-over.
  if (run.stopped.load()) {
    releaseExcitBuffer(buffer);
    DATA_LOG(kInfo, "saveExcitProcess: the run {} was stopped", name);
    return;
  }
  const std::uint32_t size = bufferSize().load(std::memory_order_acquire);
  DATA_LOG(kInfo, "g_tagExcit_6Pos_size = {} ", size);
  DATA_LOG(kInfo, ">>>> Lua Running Done;status:{}<<<<<", status);
  DATA_LOG(kInfo, "list_Pos size = {} ..........", size);

  if (size < kMinRecords) {
    DATA_LOG(kInfo, "list_Pos.size()<100;Exit..........");
    finishIdentify(run, kIdentifyTooFew);
    releaseExcitBuffer(buffer);
    return;
  }
  // The kernel has stopped writing: the script has ended. A late record
  // lands past what is read, or in the buffer that is still published.
  writeCsv("/tmp/" + name + ".csv", buffer, std::min(size, kExcitRecordCapacity));
  releaseExcitBuffer(buffer);

  DATA_LOG(kInfo, "saveExcitProcess identifyname:{} m_identifyTime:{}", name, identifyTime);
  DATA_LOG(kInfo, ".............Start cp/rm identify ..........");
  if (identifyTime == 2 && !run.stopped.load()) {
    MessageRouter* router = MessageRouter::Instance();
    const unsigned char ready = 1;
    router->Write(kFilesReadyChannel, &ready, 1);
    bool handedOver = identifySleep(kHandOverPause, run);
    std::vector<unsigned char> answer(MessageRouter::kChannelBytes);
    while (handedOver) {
      if (router->ReadNoBlock(kFilesTakenChannel, answer.data(), answer.size()) > 0 && answer[0] == 1) break;
      DATA_LOG(kInfo, ".............Wait cp/rm identify done ..........");
      handedOver = identifySleep(kDonePoll, run);
    }
    if (!handedOver) {
      if (run.stopped.load()) DATA_LOG(kInfo, "saveExcitProcess: the run {} was stopped", name);
      return;
    }
    DATA_LOG(kInfo, "............. cp/rm identify done ..........");
  }
  if (finishIdentify(run, 0)) {
    DATA_LOG(kInfo, ".............sucess..........");
  } else {
    DATA_LOG(kInfo, "saveExcitProcess: the run {} was stopped", name);
  }
}

bool DataSubProcess::finishIdentify(IdentifyRun& run, int error) {
  std::lock_guard<std::mutex> lock(identifyRunsMutex_);
  if (&run != currentIdentify_ || run.stopped.load()) return false;
  if (error == 0) {
    m_isidentifyDone = 1;
  } else {
    identifyError_ = error;
  }
  return true;
}

bool DataSubProcess::identifyUnderWay() const {
  std::lock_guard<std::mutex> lock(identifyRunsMutex_);
  // A run whose outcome is set is over, also before its thread has ended.
  return currentIdentify_ != nullptr && !currentIdentify_->done.load() && !currentIdentify_->stopped.load() &&
         m_isidentifyDone.load() == 0 && identifyError_.load() == 0;
}

void DataSubProcess::beginIdentify(const std::string& name) {
  std::lock_guard<std::mutex> lock(identifyRunsMutex_);
  m_isidentifyDone = 0;
  identifyError_ = 0;
  identifyStop_ = 0;
  startIdentify(name, m_identifyTime.load());
}

void DataSubProcess::endIdentify() {
  std::lock_guard<std::mutex> lock(identifyRunsMutex_);
  identifyStop_ = 1;
  if (currentIdentify_ != nullptr) currentIdentify_->stopped = true;
  // A run that succeeded keeps its result; anything else is over without success.
  // The error is set before the done flag: a result that reads the flag
  // set reads the error too.
  if (m_isidentifyDone.load() != 0 && identifyError_.load() == 0) return;
  if (identifyError_.load() == 0) identifyError_ = kIdentifyStopped;
  m_isidentifyDone = 1;
}

std::string DataSubProcess::identifyname;
std::mutex DataSubProcess::identifyNameMutex;

void DataSubProcess::setIdentifyName(const std::string& name) {
  std::lock_guard<std::mutex> lock(identifyNameMutex);
  identifyname = name;
}

std::string DataSubProcess::identifyName() const {
  std::lock_guard<std::mutex> lock(identifyNameMutex);
  return identifyname;
}

void DataSubProcess::startIdentify(const std::string& name, int identifyTime) {
  for (auto it = identifyRuns_.begin(); it != identifyRuns_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = identifyRuns_.erase(it);
    } else {
      ++it;
    }
  }
  auto run = std::make_unique<IdentifyRun>();
  IdentifyRun* raw = run.get();
  raw->thread = std::thread([this, raw, name, identifyTime] {
    saveExcitProcess(name, identifyTime, *raw);
    raw->done = true;
  });
  identifyRuns_.push_back(std::move(run));
  currentIdentify_ = raw;
}

void DataSubProcess::joinIdentify() {
  std::vector<std::unique_ptr<IdentifyRun>> runs;
  {
    std::lock_guard<std::mutex> lock(identifyRunsMutex_);
    runs.swap(identifyRuns_);
    currentIdentify_ = nullptr;
  }
  for (const auto& run : runs) {
    if (run->thread.joinable()) run->thread.join();
  }
}
