/*
 * Checks two pieces of the sub-process layer: how SubProcessFactory treats kinds it holds no
 * interface for, and how the Activity thread wrapper starts, names, prioritises and stops a member
 * function. Factory calls on kinds never started are logged as critical and skipped. Starts and
 * stops outside 0..4 leave no interface behind. The Activity tests drive Worker, whose loop spins
 * on an atomic flag, so the test thread can see each stage. ThrowingActivity replaces run with an
 * empty body, so the test can call the base run itself and catch what it throws.
 */
#include "svr/quillon/subProcess/sub_process_factory.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/harness/stdout_capture.h"
#include "svr/quillon/subProcess/activity.h"

using namespace std::chrono_literals;

// Kinds 0, 2, 3 and 4 were never started on this factory, so interCall finds no interface for any
// of them; each expected line carries the critical tag and the kind's number.
TEST(SubProcessFactory, CallsOnMissingKindsAreLoggedAndSkipped) {
  SubProcessFactory factory;
  for (int kind : {0, 2, 3, 4}) {
    zelor::test::StdoutCapture out;
    factory.interCall(kind, 0, nullptr, nullptr, nullptr);
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("[CRTCL|"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Can't find ISubProcess:" + std::to_string(kind)), std::string::npos) << printed;
  }
  zelor::test::StdoutCapture quiet;
  // The capture opened just above must still be empty at the end, so this lookup of a missing kind
  // returns null without printing anything.
  EXPECT_EQ(factory.getInterface(3), nullptr);
  // Stopping a kind that was never started, or starting one outside 0..4,
  // does nothing.
  factory.stop(0);
  factory.stop(7);
  SubProcessParam param;
  factory.start(5, &param);
  factory.start(-1, &param);
  // The lookups after the out-of-range starts show that no interface was made for kind 5 or kind
  // -1.
  EXPECT_EQ(factory.getInterface(5), nullptr);
  EXPECT_EQ(factory.getInterface(-1), nullptr);
  EXPECT_EQ(quiet.finish(), "") << "getInterface logs nothing";
}

namespace ZELOR_TEST_UNIT {

// loop sets entered, spins until run is cleared, sleeps 50 ms, then sets finished; the three
// atomics let the test thread watch these stages without a lock.
class Worker {
 public:
  void loop() {
    entered = true;
    while (run) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // stop must wait for this
    finished = true;
  }
  std::atomic<bool> run{true};
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
};

// stopRequested reads 1 on a fresh Activity and 0 once it is started, so an Activity that has not
// been started counts as stopped.
TEST(Activity, StartsOnceNamedAfterItsOwnerAndStopWaitsForTheFunction) {
  Worker worker;
  Activity<Worker> activity(&worker, &Worker::loop);
  EXPECT_FALSE(activity.started());
  EXPECT_EQ(activity.stopRequested(), 1);
  activity.startActivity("Worker");
  activity.startActivity("Worker");  // already started: nothing
  EXPECT_TRUE(activity.started());
  EXPECT_EQ(activity.stopRequested(), 0);
  EXPECT_EQ(activity.objectName(), "Worker");
  // Waits up to about 500 ms for the thread to reach loop before clearing run, so stopping is
  // tested against a thread that is really running.
  for (int i = 0; i < 500 && !worker.entered; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(worker.entered);
  worker.run = false;
  // finished only becomes true after the 50 ms sleep that follows the loop, so seeing it true here
  // shows that stopActivity waited for the member function to end.
  activity.stopActivity();
  EXPECT_TRUE(worker.finished) << "stop returned before the member function ended";
  EXPECT_FALSE(activity.started());
}

// The default row calls the overload without a priority; the normal row passes NormalPriority
// explicitly, and both must give the same result.
TEST(Activity, RunsAtTheGivenPriorityNormalWhenNoneIsGiven) {
  struct Case {
    const char* name;
    bool given;
    QThread::Priority priority;
    QThread::Priority expected;
  };
  const Case cases[] = {
      {"default", false, QThread::NormalPriority, QThread::NormalPriority},
      {"low", true, QThread::LowPriority, QThread::LowPriority},
      {"normal", true, QThread::NormalPriority, QThread::NormalPriority},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Worker worker;
    Activity<Worker> activity(&worker, &Worker::loop);
    if (c.given) {
      activity.startActivity("Worker", c.priority);
    } else {
      activity.startActivity("Worker");
    }
    for (int i = 0; i < 500 && !worker.entered; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(worker.entered);
    // The priority is read while loop is still spinning, so the thread is alive when it is
    // queried.
    EXPECT_EQ(activity.priority(), c.expected);
    worker.run = false;
    activity.stopActivity();
  }
}

TEST(Activity, RunClearsStartedWhenTheFunctionReturns) {
  Worker worker;
  // run is cleared before the start, so loop goes straight to its 50 ms sleep and the thread ends
  // on its own.
  worker.run = false;
  Activity<Worker> activity(&worker, &Worker::loop);
  activity.startActivity("Worker");
  // wait returns true only if the thread ended within the 2000 ms deadline.
  ASSERT_TRUE(activity.wait(QDeadlineTimer(2000)));
  EXPECT_TRUE(worker.finished);
  EXPECT_FALSE(activity.started());
  // A finished Activity starts again.
  worker.finished = false;
  activity.startActivity("Worker");
  ASSERT_TRUE(activity.wait(QDeadlineTimer(2000)));
  EXPECT_TRUE(worker.finished);
}

class Thrower {
 public:
  void fail() { throw std::runtime_error("worker failed"); }
};

// The thread itself does nothing, so started stays set until the test runs
// the Activity's own run() on its thread.
class ThrowingActivity : public Activity<Thrower> {
 public:
  using Activity<Thrower>::Activity;
  // The base run is called on the test thread, so its exception reaches EXPECT_THROW here rather
  // than escaping on the worker thread.
  void runHere() { Activity<Thrower>::run(); }

 protected:
  void run() override {}
};

TEST(Activity, RunClearsStartedAndRethrowsWhenTheFunctionThrows) {
  Thrower thrower;
  ThrowingActivity activity(&thrower, &Thrower::fail);
  activity.startActivity("Thrower");
  // The overriding run returns at once, so the thread ends while started stays set; the next
  // assertion relies on this.
  ASSERT_TRUE(activity.wait(QDeadlineTimer(2000)));
  ASSERT_TRUE(activity.started());
  EXPECT_THROW(activity.runHere(), std::runtime_error);
  EXPECT_FALSE(activity.started());
  // The mutex was given back: stop and destruction do not wait for ever.
  activity.stopActivity();
}

}  // namespace ZELOR_TEST_UNIT
