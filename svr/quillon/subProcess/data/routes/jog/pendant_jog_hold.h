#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

// The pendant's jog keys as the jog routes remember them, and what the
// deadman needs to stop a jog whose pendant went silent. The routes run on the
// event loop, the deadman on the stop duty's thread: every member is a whole
// word, and nothing here waits.
class PendantJogHold {
 public:
  using Clock = std::chrono::steady_clock;
  // A jog whose pendant sent no routed request for this long is stopped:
  // more than four ticks of the 200 ms connection watchdog.
  static constexpr std::chrono::milliseconds kSilenceLimit{1000};
  static constexpr int kArmKeys = 12;

  enum Road { kArm = 0, kAux = 1 };

  // A routed request from `peer` (its address).
  void heard(std::string_view peer, Clock::time_point now = Clock::now());
  // A jog report from `peer`: from now on its silence is what counts.
  void reportFrom(std::string_view peer, Clock::time_point now = Clock::now());

  // Before a start of the road is sent: the road may move until a stop sent
  // after it got a reply. The starts sent so far, for stopped().
  std::uint64_t startSending(Road road);
  std::uint64_t starts(Road road) const { return starts_[road].load(); }
  // A stop of the road, sent when `startsBefore` starts had been sent, got a
  // reply: the road is still unless a start went out since; true when it is.
  bool stopped(Road road, std::uint64_t startsBefore);
  bool held(Road road) const { return held_[road].load(); }

  // How long the holder of the keys has been silent at `now`.
  Clock::duration silence(Clock::time_point now) const;

  // Positive keys of joints 1-6, then negative ones: 1 while a jog started
  // by the key runs.
  std::atomic<std::uint8_t>& armKey(int index) { return armKeys_[index]; }
  std::atomic<std::uint8_t>& auxKey(bool positive) { return auxKeys_[positive ? 0 : 1]; }
  void forgetKeys(Road road);

 private:
  static std::uint64_t addressKey(std::string_view peer);

  std::atomic<std::uint64_t> holder_{0};
  std::atomic<Clock::rep> holderHeard_{0};
  std::atomic<bool> held_[2] = {};
  std::atomic<std::uint64_t> starts_[2] = {};
  std::atomic<std::uint8_t> armKeys_[kArmKeys] = {};
  std::atomic<std::uint8_t> auxKeys_[2] = {};
};
