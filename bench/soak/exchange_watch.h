#pragma once

// Failed packet exchanges of the stack, from its log lines, by phase.

#include <array>
#include <atomic>
#include <ios>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelor::bench::soak {

// The phase kinds, by whether the load drops exchanges on purpose in them.
enum class PhaseKind { kIdle, kMove, kScript, kGarbage, kStop };
inline constexpr int kPhaseKinds = 5;
const char* kindName(int kind);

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

  explicit ExchangeWatch(std::string hostStdout);
  ~ExchangeWatch();
  void setPhase(PhaseKind kind);
  // Takes what is waiting now, then the counts.
  std::array<Counts, kPhaseKinds> counts();
  std::vector<std::string> examples();

 private:
  void run();
  void poll();
  void classifyLog(const std::string& line);
  void classifyHost(const std::string& line);
  void note(long Counts::*which, const std::string& line);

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

}  // namespace zelor::bench::soak
