// interface/visionCoordinate waits for the vision PC without holding the data
// port: other clients are served meanwhile, and a reply with no answer
// behind it says so.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/svr/support/recording_host.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;
using Clock = std::chrono::steady_clock;

class VisionPoseWait : public RecordingHost {};

TEST_F(VisionPoseWait, OtherRequestsAreServedWhileThePoseIsAwaited) {
  start();
  struct Case {
    const char* what;
    bool pcAnswers;
    const char* answer;  // sent by the vision PC, "&"-ended
    double x, y, r;
    bool markedInvalid;
  };
  for (const Case& c : {Case{"no vision PC", false, "", 0, 0, 0, true},
                        Case{"a vision PC answering late", true, "1.5;-2.25;90&", 1.5, -2.25, 90, false}}) {
    SCOPED_TRACE(c.what);
    int pc = -1;
    std::thread vision;
    if (c.pcAnswers) {
      ASSERT_TRUE(waitFor([&] { return (pc = connectLoopback(8888)) >= 0; }, kEventDeadline));
      // Answers after 1 s, once asked.
      vision = std::thread([&] {
        char buf[64];
        if (recv(pc, buf, sizeof buf, 0) <= 0) return;
        staysFalse([] { return false; }, 1000ms, 50ms);
        send(pc, c.answer, std::char_traits<char>::length(c.answer), MSG_NOSIGNAL);
      });
    }
    std::atomic<bool> done{false};
    HttpReply pose;
    Clock::duration took{};
    std::thread asker([&] {
      const auto t0 = Clock::now();
      pose = post("/interface/visionCoordinate", R"({"ip":"127.0.0.1","port":1,"index":2})", kEventMs);
      took = Clock::now() - t0;
      done = true;
    });
    int served = 0;
    int slowest = 0;
    while (!done) {
      const auto t0 = Clock::now();
      if (get("/properties/axis").status == 200) ++served;
      slowest = std::max(slowest, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       Clock::now() - t0)
                                                       .count()));
      staysFalse([&] { return done.load(); }, 100ms);
    }
    asker.join();
    if (vision.joinable()) vision.join();
    if (pc >= 0) close(pc);

    EXPECT_GE(took, 900ms) << "no wait for the vision PC";
    EXPECT_LT(slowest, 500) << "the data port was held during the wait";
    EXPECT_GE(served, 5);
    ASSERT_EQ(pose.status, 200);
    const Json::Value reply = parseJson(pose.body);
    EXPECT_DOUBLE_EQ(reply["x"].asDouble(), c.x);
    EXPECT_DOUBLE_EQ(reply["y"].asDouble(), c.y);
    EXPECT_DOUBLE_EQ(reply["r"].asDouble(), c.r);
    if (c.markedInvalid) {
      EXPECT_TRUE(reply.isMember("valid") && reply["valid"].isBool() && !reply["valid"].asBool()) << pose.body;
    } else {
      EXPECT_FALSE(reply.isMember("valid")) << pose.body;
    }
  }
}

}  // namespace ZELOR_TEST_UNIT
