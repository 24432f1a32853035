/*
 * Counts failed, slow and late packet exchanges by soak phase, from the stack's log channels and
 * from the host's stdout file. A thread started in the constructor polls both every 20 ms until
 * the destructor stops and joins it. setPhase and counts also poll first, so lines already waiting
 * are credited to the phase they came in. pollMutex_ lets only one poll run at a time, and mutex_
 * guards the counters and examples that note updates.
 */
#include "bench/soak/exchange_watch.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "bench/soak/constants.h"
#include "sim/log_reader/log_queue_reader.h"

namespace zelor::bench::soak {

using namespace std::chrono_literals;

// kind must be in 0..kPhaseKinds-1, because it indexes the table unchecked.
const char* kindName(int kind) {
  static const char* names[kPhaseKinds] = {"idle", "move", "script", "garbage", "stop"};
  return names[kind];
}

ExchangeWatch::ExchangeWatch(std::string hostStdout) : hostStdout_(std::move(hostStdout)) {
  thread_ = std::thread([this] { run(); });
}

ExchangeWatch::~ExchangeWatch() {
  stop_ = true;
  thread_.join();
}

void ExchangeWatch::setPhase(PhaseKind kind) {
  poll();
  phase_ = static_cast<int>(kind);
}

std::array<ExchangeWatch::Counts, kPhaseKinds> ExchangeWatch::counts() {
  poll();
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

std::vector<std::string> ExchangeWatch::examples() {
  std::lock_guard<std::mutex> lock(mutex_);
  return examples_;
}

void ExchangeWatch::run() {
  while (!stop_) {
    poll();
    std::this_thread::sleep_for(20ms);
  }
}

void ExchangeWatch::poll() {
  std::lock_guard<std::mutex> pollLock(pollMutex_);
  // Every channel is drained, not only channel 15, so that the other queues do not fill up; their
  // lines are thrown away.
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
  // Example: offset 100 with 50 new bytes whose last newline is at index 39. The offset becomes
  // 140, and the 10 trailing bytes are read again next time.
  offset_ += static_cast<std::streamoff>(last + 1);
  std::istringstream lines(fresh.substr(0, last + 1));
  for (std::string line; std::getline(lines, line);) classifyHost(line);
}

void ExchangeWatch::classifyLog(const std::string& line) {
  if (line.find("recv packet faild") != std::string::npos) {
    const std::size_t ret = line.find("ret = ");
    // The number after "ret = " decides the count: -1 is counted as failed, while any other value,
    // or no "ret = " at all, is counted as slow.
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

void ExchangeWatch::classifyHost(const std::string& line) {
  if (line.find("Package timeout") != std::string::npos) {
    note(&Counts::failed, line);
  } else if (line.find("[pullPackage]") != std::string::npos && line.find("discarded") != std::string::npos) {
    note(&Counts::late, line);
  }
}

void ExchangeWatch::note(long Counts::*which, const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int kind = phase_.load();
  ++(counts_[static_cast<std::size_t>(kind)].*which);
  // Only failed lines are kept as examples: the first five, each cut to 200 characters and
  // prefixed with its phase name.
  if (which == &Counts::failed && examples_.size() < 5) {
    examples_.push_back(std::string(kindName(kind)) + ": " + line.substr(0, 200));
  }
}

}  // namespace zelor::bench::soak
