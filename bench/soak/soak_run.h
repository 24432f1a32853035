#pragma once

// The soak run: the idle minute, then rounds of move, script, garbage-and-drop
// and stop phases, each ending at a quiescent point where the stack is
// sampled; then the table of the samples, the checks and the pass line.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/command_load/feedback_clients.h"
#include "bench/command_load/load_stats.h"
#include "bench/soak/exchange_watch.h"
#include "bench/soak/samples.h"
#include "bench/soak/settings_ledger.h"
#include "bench/soak/stack.h"

namespace zelor::bench::soak {

class Background;
class QueueIndexReader;

struct Pose {
  double x = 0, y = 0, z = 0, r = 0;
};

// The arm's pose from a 30004 packet.
std::optional<Pose> presentPose();

// The joints (degrees, mm for J3) in the same form.
std::optional<Pose> presentJoints();

struct PhaseResult {
  std::string name;
  bool ok = true;
  std::string note;
};

class Soak {
 public:
  Soak(int host, int brevan, int minutes, const std::string& work, int baseline);

  int run();

 private:
  // The start and the quiescent points.
  bool enable();
  bool stackAlive() { return alive(host_) && alive(brevan_); }
  void quiesce(const std::string& label);
  static std::set<std::string> logQueueKeys();
  Sample sample(const std::string& label);
  static bool sameQueues(const std::map<std::string, long>& a, const std::map<std::string, long>& b,
                         const std::set<std::string>& drained);

  // The phases.
  PhaseResult movePhase(int round);
  PhaseResult scriptPhase(int round);
  static bool restWithin(std::chrono::milliseconds timeout, int& tries, int& noPacket, double& lastMove);
  static bool waitForEmptyQueue(QueueIndexReader& reader);
  PhaseResult garbagePhase(int round);
  PhaseResult stopPhase(int round);

  // The report.
  void report(const Background& b);
  int finish();

  // The checks of the pass line.
  void checkExchanges();
  void checkSettings();
  void checkMemory();
  void checkCycle();
  static int unexpectedHostLines(const std::string& text);

  int host_;
  int brevan_;
  int minutes_;
  int baseline_;
  std::string work_;
  std::string hostStderr_;
  ExchangeWatch watch_;
  SettingsLedger ledger_;
  long scriptAccepted_ = 0;
  int scriptStarts_ = 0;
  long modbusMismatches_ = 0;
  long modbusWrites_ = 0;
  long gets200_ = 0;
  long posts200_ = 0;
  Clock::time_point start_;
  std::vector<Listener> ports_;
  std::optional<Pose> home_;
  std::optional<Pose> homeJoints_;
  std::vector<Sample> samples_;
  std::vector<PhaseResult> phases_;
  double idleOverrunsPerMinute_ = 0;
  long totalAccepted_ = 0;
  long totalRefused_ = 0;
  std::uint64_t framingErrors_ = 0;
  Verdicts v_;
};

}  // namespace zelor::bench::soak
