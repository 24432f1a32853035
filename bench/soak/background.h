#pragma once

// The load beside the phases on the ports that are not the moves'.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/command_load/feedback_clients.h"
#include "bench/soak/settings_ledger.h"
#include "bench/soak/stack.h"

namespace zelor::bench::soak {

// Counters of one phase's background traffic.
struct Traffic {
  std::atomic<long> http{0};
  std::atomic<long> httpAnswered{0};
  std::atomic<long> gets{0};
  std::atomic<long> gets200{0};
  std::atomic<long> posts{0};
  std::atomic<long> posts200{0};
  std::atomic<long> settingsWrites{0};
  std::atomic<long> settingsAcknowledged{0};
  std::atomic<long> modbus{0};
  std::atomic<long> modbusAnswered{0};
  std::atomic<long> modbusWrites{0};
  std::atomic<long> modbusWritesAnswered{0};
  std::atomic<long> modbusReadBackMismatch{0};
  std::atomic<long> status{0};
  std::atomic<long> statusAnswered{0};
  std::atomic<long> reconnects{0};
};

// Background clients of the ports that are not the moves': feedback readers,
// HTTP reads, Modbus reads, RTU status reads; with `rough`, garbage and drops
// on every port as well.
class Background {
 public:
  Background(bool rough, const std::vector<Listener>& ports, SettingsLedger* ledger = nullptr);
  ~Background();
  const Traffic& traffic() const { return traffic_; }
  // Framing errors of the readers that kept reading.
  std::uint64_t framingErrors() const;
  // Readers that stopped reading and were dropped by their port.
  int stalledDropped() const;

 private:
  void pause(std::chrono::milliseconds d);
  void httpLoop();
  static std::vector<std::uint8_t> modbusCall(int fd, std::uint16_t tid, const std::vector<std::uint8_t>& pdu);
  static std::uint8_t hi(unsigned v) { return static_cast<std::uint8_t>(v >> 8); }
  static std::uint8_t lo(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }
  void modbusLoop();
  void statusLoop();
  void roughLoop();
  void roughHttp(std::mt19937& random, int round);
  void roughFeedback(int port);

  bool rough_;
  std::vector<Listener> ports_;
  SettingsLedger* ledger_;
  std::atomic<bool> stop_{false};
  Traffic traffic_;
  std::vector<std::unique_ptr<FeedbackClient>> readers_;
  std::vector<std::thread> threads_;
};

}  // namespace zelor::bench::soak
