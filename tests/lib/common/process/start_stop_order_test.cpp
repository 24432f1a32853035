// The order of a program's starts and stops: a stop waits for a start that
// has launched and keeps one that has not from launching; a start is refused
// while a stop is under way or another start is in flight.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/process/start_stop_order.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using zelor::common::process::StartStopOrder;
using zelor::test::kEventDeadline;
using zelor::test::staysFalse;
using zelor::test::waitFor;
using namespace std::chrono_literals;

using Refusal = StartStopOrder::Refusal;

// A stop on a thread of its own; done once stop() has returned.
class StopOnThread {
 public:
  StopOnThread(StartStopOrder& order, std::chrono::milliseconds wait)
      : thread_([this, &order, wait] {
          StartStopOrder::Stop stop = order.stop(wait);
          startsEnded_ = stop.startsEnded();
          done_ = true;
          while (!release_) std::this_thread::sleep_for(1ms);
        }) {}
  ~StopOnThread() {
    release_ = true;
    thread_.join();
  }
  StopOnThread(const StopOnThread&) = delete;
  StopOnThread& operator=(const StopOnThread&) = delete;

  bool done() const { return done_; }
  bool startsEnded() const { return startsEnded_; }
  // Ends the stop (it is under way until then).
  void release() { release_ = true; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> startsEnded_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

TEST(StartStopOrder, AStopWaitsForTheStartThatHasLaunchedAndEndsItsLaunchesBefore) {
  StartStopOrder order;
  StartStopOrder::Start launched = order.tryStart();
  ASSERT_TRUE(launched);
  ASSERT_TRUE(launched.launch());
  EXPECT_FALSE(launched.stopCame());

  StopOnThread stop(order, kEventDeadline);
  EXPECT_TRUE(waitFor([&] { return launched.stopCame(); }, kEventDeadline)) << "the stop was not seen";
  EXPECT_TRUE(staysFalse([&] { return stop.done(); }, 100ms)) << "the stop went on while the start was in flight";
  launched.end();
  ASSERT_TRUE(waitFor([&] { return stop.done(); }, kEventDeadline)) << "the stop still waits after the start ended";
  EXPECT_TRUE(stop.startsEnded());
}

TEST(StartStopOrder, AStartNotYetLaunchedNeverLaunchesAfterAStopAndIsNotWaitedFor) {
  StartStopOrder order;
  StartStopOrder::Start start = order.tryStart();
  ASSERT_TRUE(start);
  {
    // Returns at once: nothing has launched.
    const StartStopOrder::Stop stop = order.stop(kEventDeadline);
    EXPECT_TRUE(stop.startsEnded());
  }
  EXPECT_TRUE(start.stopCame());
  EXPECT_FALSE(start.launch());
  EXPECT_FALSE(start.launched());
  start.end();

  // A start registered after the stop has ended goes ahead.
  StartStopOrder::Start next = order.tryStart();
  ASSERT_TRUE(next);
  EXPECT_FALSE(next.stopCame());
  EXPECT_TRUE(next.launch());
}

TEST(StartStopOrder, StartsAreRefusedWhileAStopIsUnderWayOrAnotherStartIsInFlight) {
  StartStopOrder order;
  {
    const StartStopOrder::Stop stop = order.stop(kEventDeadline);
    EXPECT_EQ(order.stopsUnderWay(), 1);
    const StartStopOrder::Start refused = order.tryStart();
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.refusal(), Refusal::kStopUnderWay);
  }
  EXPECT_EQ(order.stopsUnderWay(), 0);

  StartStopOrder::Start first = order.tryStart();
  ASSERT_TRUE(first);
  EXPECT_EQ(first.refusal(), Refusal::kNone);
  {
    const StartStopOrder::Start second = order.tryStart();
    EXPECT_FALSE(second);
    EXPECT_EQ(second.refusal(), Refusal::kStartInFlight);
    // A refused start ends nothing of the one in flight.
  }
  EXPECT_EQ(order.startsInFlight(), 1);
  // Moved, it is still the one start.
  StartStopOrder::Start moved(std::move(first));
  EXPECT_EQ(order.startsInFlight(), 1);
  EXPECT_TRUE(moved.launch());
  moved.end();
  EXPECT_EQ(order.startsInFlight(), 0);
  EXPECT_TRUE(order.tryStart());
}

TEST(StartStopOrder, TheWaitForALaunchedStartIsBoundedAndTheStopStaysUnderWay) {
  StartStopOrder order;
  StartStopOrder::Start stuck = order.tryStart();
  ASSERT_TRUE(stuck.launch());
  const auto before = std::chrono::steady_clock::now();
  {
    const StartStopOrder::Stop stop = order.stop(50ms);
    EXPECT_FALSE(stop.startsEnded());
    EXPECT_LT(std::chrono::steady_clock::now() - before, kEventDeadline);
    EXPECT_FALSE(order.tryStart());
  }
  stuck.end();
  EXPECT_TRUE(order.tryStart());
}

// Starts and stops from several threads at once: a start that launches marks
// the program running, a stop marks it stopped. Once a stop has waited for
// the launched starts, nothing marks the program running while it is under
// way, and when it ends the program is still stopped.
TEST(StartStopOrder, NoStartUndoesAStopWhateverTheInterleaving) {
  StartStopOrder order;
  std::atomic<int> running{0};
  std::atomic<bool> over{false};
  std::atomic<int> undone{0};
  std::atomic<int> launches{0};
  std::atomic<bool> starved{false};
  std::vector<std::thread> starters;
  for (int t = 0; t < 3; ++t) {
    starters.emplace_back([&] {
      while (!over) {
        StartStopOrder::Start start = order.tryStart();
        if (!start || !start.launch()) {
          std::this_thread::yield();
          continue;
        }
        running = 1;
        ++launches;
        std::this_thread::yield();
        start.end();
      }
    });
  }
  std::vector<std::thread> stoppers;
  for (int t = 0; t < 2; ++t) {
    stoppers.emplace_back([&] {
      for (int round = 0; round < 500; ++round) {
        // Each stop comes after a start has launched since the last one.
        const int seen = launches;
        const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
        while (launches == seen && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (launches == seen) {
          starved = true;
          return;
        }
        const StartStopOrder::Stop stop = order.stop(kEventDeadline);
        if (!stop.startsEnded()) ++undone;
        running = 0;
        std::this_thread::yield();
        if (running != 0) ++undone;
      }
    });
  }
  for (std::thread& t : stoppers) t.join();
  over = true;
  for (std::thread& t : starters) t.join();
  EXPECT_EQ(undone, 0) << "a start marked the program running while a stop was under way";
  EXPECT_FALSE(starved) << "no start launched between two stops: the order refused them";
}

// A start that waits for the stops under way comes after them: no stop that
// was under way marks it stopped, and a stop that outlasts the wait refuses it.
TEST(StartStopOrder, AStartAfterStopsWaitsForTheStopUnderWayAndIsNotEndedByIt) {
  StartStopOrder order;
  std::atomic<bool> started{false};
  std::optional<StartStopOrder::Start> after;
  std::thread starter;
  {
    const StartStopOrder::Stop stop = order.stop(kEventDeadline);
    starter = std::thread([&] {
      after.emplace(order.startAfterStops(kEventDeadline));
      started = true;
    });
    EXPECT_TRUE(staysFalse([&] { return started.load(); }, 100ms)) << "the start went ahead during the stop";
  }
  ASSERT_TRUE(waitFor([&] { return started.load(); }, kEventDeadline)) << "the start still waits after the stop";
  starter.join();
  ASSERT_TRUE(*after);
  EXPECT_FALSE(after->stopCame());
  EXPECT_TRUE(after->launch());
  after->end();

  // A stop that outlasts the wait: refused as a stop under way.
  const StartStopOrder::Stop long_stop = order.stop(kEventDeadline);
  const StartStopOrder::Start refused = order.startAfterStops(20ms);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.refusal(), Refusal::kStopUnderWay);
}

}  // namespace ZELOR_TEST_UNIT
