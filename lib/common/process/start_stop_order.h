#pragma once

// Orders the starts and stops of one thing that several roads start and stop
// (the robot program: two text ports, the program router, a disable). A stop
// that comes while a start is in flight either keeps the start from going
// further or waits until the start has ended; a start that comes while a stop
// is under way, or while another start is in flight, is refused. The mutex is
// held only to read and change the counts; a stop waits for the starts on a
// condition variable, bounded, and a start never waits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zelor::common::process {

class StartStopOrder {
 public:
  enum class Refusal {
    kNone,
    kStopUnderWay,
    kStartInFlight,
  };

  // One start, from its registration until it ends (at the latest with the
  // object). Refused when it converts to false.
  class Start {
   public:
    Start(Start&& other) noexcept;
    Start& operator=(Start&&) = delete;
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;
    ~Start() { end(); }

    explicit operator bool() const { return order_ != nullptr; }
    Refusal refusal() const { return refusal_; }

    // A stop has come since the start registered.
    bool stopCame() const;
    // The point after which the start acts (hands its line to the shell):
    // from here until it ends, every stop waits for it. False, and nothing
    // to wait for, when a stop has already come: the start must not act.
    bool launch();
    bool launched() const { return launched_; }
    // No stop waits for it any more, and the next start may register.
    void end();

   private:
    friend class StartStopOrder;
    Start(StartStopOrder* order, std::uint64_t generation, Refusal refusal)
        : order_(order), generation_(generation), refusal_(refusal) {}

    StartStopOrder* order_;
    std::uint64_t generation_;
    Refusal refusal_;
    bool launched_ = false;
  };

  // One stop, under way from its creation until it ends with the object.
  class Stop {
   public:
    Stop(Stop&& other) noexcept;
    Stop& operator=(Stop&&) = delete;
    Stop(const Stop&) = delete;
    Stop& operator=(const Stop&) = delete;
    ~Stop();

    // Every start that had launched when the stop came has ended; false
    // when the wait for one ran out.
    bool startsEnded() const { return startsEnded_; }

   private:
    friend class StartStopOrder;
    Stop(StartStopOrder* order, bool startsEnded) : order_(order), startsEnded_(startsEnded) {}

    StartStopOrder* order_;
    bool startsEnded_;
  };

  StartStopOrder() = default;
  StartStopOrder(const StartStopOrder&) = delete;
  StartStopOrder& operator=(const StartStopOrder&) = delete;

  // Registers a start unless a stop is under way or another start is in
  // flight. Never waits.
  Start tryStart();
  // As tryStart, but a stop under way is first waited for, up to wait: the
  // start then comes after it, and that stop does not end it. Refused as
  // tryStart when the stop outlasts the wait.
  Start startAfterStops(std::chrono::milliseconds wait);
  // Marks every start in flight stopped (none of them launches from now
  // on), then waits up to wait for those that have launched to end.
  Stop stop(std::chrono::milliseconds wait);

  // For logs and tests.
  int startsInFlight() const;
  int stopsUnderWay() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable launchesEnded_;
  std::condition_variable stopsEnded_;
  std::uint64_t generation_ = 0;
  int registered_ = 0;
  int launching_ = 0;
  int stopsUnderWay_ = 0;
};

// The robot program's order, one for the whole process: every road of the
// control program that starts or stops a Lua program goes through it.
StartStopOrder& ProgramOrder();

}  // namespace zelor::common::process
