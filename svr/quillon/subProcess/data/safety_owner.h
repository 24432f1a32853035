#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

// What a road asks to start. Every road asks the owner before it acts: the
// pendant's routes, the operator panel, the remote inputs and coils, the
// program starts; the text ports read what the owner publishes in the status
// memory (lib/common/ipc/emergency_stop_state.h).
enum class StartRoad {
  kEnable,         // switch the drives on (every road that does it)
  kPendantEnable,  // the pendant's enable switch: also not while a remote mode owns the robot
  kDrag,           // enter drag teaching
  kJog,            // jog: also not in drag teaching
  kMove,           // queue or run a move
  kProgram,        // start a program
  kClear,          // clear the alarms: refused while a stop input is pressed
};

// The one owner of "a stop holds" in the data server. It alone computes it
// from every stop source, publishes it in the status words the other
// programs read, and answers every request to start something with the
// reason it is refused, or nullptr.
//
// Stop sources: the pendant's key, the host's stop input, the external stop
// inputs, the remote emergency-stop input's level (modes "io" and "modbus"),
// the remote stop's alarm 85 until it is cleared, and a stop request not yet
// taken (the remote stop's edge, a latched Modbus stop write, EmergencyStop()
// on 29999). A new stop source is added here and nowhere else.
class SafetyOwner {
 public:
  static constexpr int kStopInputSlots = 5;

  // hostStopInput reads the host's stop input now.
  explicit SafetyOwner(std::function<bool()> hostStopInput);

  SafetyOwner(const SafetyOwner&) = delete;
  SafetyOwner& operator=(const SafetyOwner&) = delete;

  // The pendant's emergency key; pressing it counts as a stop taken.
  void setPendantKey(bool pressed);
  bool pendantKey() const;
  // Whether the remote stop's alarm 85 is raised (the alarm set's keeper
  // tells it on every change).
  void setRemoteStopAlarm(bool raised);
  // Whether a configured external stop input reads low.
  void setExternalStopLow(bool low);
  void setFirmwareUpdating(bool on);

  // Every stop road calls this before it acts: an enable request not yet
  // taken is dropped, and an enable under way sees the count move.
  void noteStopTaken();
  std::uint64_t stopsTaken() const;

  // A stop input pressed now (a level), or nullptr.
  const char* stopPressed() const;
  // Any stop that holds now, or nullptr.
  const char* stopHolds() const;
  // Why the road may not start now, or nullptr.
  const char* refusal(StartRoad road) const;
  // The refusal of an enable asked for when stopsBefore stops had been
  // taken: a stop taken since ends it.
  const char* enableRefusal(std::uint64_t stopsBefore) const;

  // The inputs (0-based) read as stop or safety inputs now: no simulated
  // level stands in for them. -1 for an unused slot.
  void setStopInputs(const std::array<int, kStopInputSlots>& inputs);
  // Why the input's level may not be simulated, or nullptr.
  const char* simulationRefusal(int input) const;

  // Writes the words every program reads: the stop input word (a stop input
  // pressed) and the held word (any stop holds).
  void publish();

 private:
  std::function<bool()> hostStopInput_;
  std::atomic<bool> pendantKey_{false};
  std::atomic<bool> remoteStopAlarm_{false};
  std::atomic<bool> externalStopLow_{false};
  std::atomic<bool> firmwareUpdating_{false};
  std::atomic<std::uint64_t> stopsTaken_{0};
  std::array<std::atomic<int>, kStopInputSlots> stopInputs_{};
  // Two publishers never leave an older decision in the words.
  std::mutex publishMutex_;
};
