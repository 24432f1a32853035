// interface/visionCoordinate waits for the vision PC without holding the data
// port: other clients are served meanwhile, and a reply with no answer
// behind it says so.
//
// "Served meanwhile" is told by order, not by time, so that a loaded machine
// that is slow to serve anything does not look like a held port: a request
// sent once the pose request has been taken must be answered while the pose
// reply has not come. A port held by the wait answers it only after the pose.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/svr/support/pending_request.h"
#include "tests/svr/support/recording_host.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;
using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point t0) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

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
                        Case{"a vision PC answering once another request was served", true, "1.5;-2.25;90&", 1.5,
                             -2.25, 90, false}}) {
    SCOPED_TRACE(c.what);
    // What the same request takes with no pose awaited, for the report.
    const auto b0 = Clock::now();
    const HttpReply baseline = get("/properties/axis");
    const int baselineMs = msSince(b0);
    ASSERT_EQ(baseline.status, 200);

    int pc = -1;
    std::thread vision;
    // Set once a request was answered during the wait: only then does the
    // vision PC answer, so the pose stays awaited until that was seen.
    std::atomic<bool> otherServed{false};
    std::atomic<bool> asked{false};
    if (c.pcAnswers) {
      ASSERT_TRUE(waitFor([&] { return (pc = connectLoopback(8888)) >= 0; }, kEventDeadline));
      vision = std::thread([&] {
        char buf[64];
        if (recv(pc, buf, sizeof buf, 0) <= 0) return;
        asked = true;
        waitFor([&] { return otherServed.load(); }, kEventDeadline, 5ms);
        send(pc, c.answer, std::char_traits<char>::length(c.answer), MSG_NOSIGNAL);
      });
    }

    const std::string taken = "recv http req : ip:127.0.0.1,index:2";
    const int takenBefore = countLines(taken);
    const auto t0 = Clock::now();
    PendingRequest pose(kDataPort, "POST", "/interface/visionCoordinate", R"({"ip":"127.0.0.1","port":1,"index":2})");
    if (!pose.sent()) {
      ADD_FAILURE() << "the pose request could not be sent";
      if (pc >= 0) shutdown(pc, SHUT_RDWR);
      if (vision.joinable()) vision.join();
      if (pc >= 0) close(pc);
      return;
    }
    // The server has taken the pose request (the vision PC has been asked;
    // with none, the request is logged): whatever is sent from now on meets
    // its wait.
    const auto takenNow = [&] { return c.pcAnswers ? asked.load() : countLines(taken) > takenBefore; };
    EXPECT_TRUE(waitFor(takenNow, kEventDeadline, 5ms)) << "the pose request was never taken";

    int servedDuringWait = 0;
    int answeredAfterThePose = 0;
    std::vector<int> took;
    while (!pose.answered() && msSince(t0) < kEventMs) {
      const auto g0 = Clock::now();
      const HttpReply other = get("/properties/axis");
      took.push_back(msSince(g0));
      if (other.status == 200 && pose.answered()) {
        ++answeredAfterThePose;
      } else if (other.status == 200) {
        ++servedDuringWait;
        otherServed = true;
      }
      staysFalse([&] { return pose.answered(); }, 50ms, 5ms);
    }
    otherServed = true;
    const HttpReply reply = pose.reply(kEventDeadline);
    const int poseMs = msSince(t0);
    if (vision.joinable()) vision.join();
    if (pc >= 0) close(pc);

    std::string times;
    for (int ms : took) times += " " + std::to_string(ms);
    // A port held by the wait answers the others only after the pose, each
    // at once then; a machine too busy to serve anything within the server's
    // 2 s shows in the time the same request took before the pose.
    EXPECT_GE(servedDuringWait, 1) << "no other request was answered while the pose was awaited (the pose answered "
                                      "after "
                                   << poseMs << " ms; the other requests, answered after it: " << answeredAfterThePose
                                   << ", took" << times << " ms; the same request before the pose took " << baselineMs
                                   << " ms)";
    if (c.pcAnswers) {
      EXPECT_TRUE(asked) << "the vision PC was never asked";
    } else {
      // No vision PC: the server waits its time for an answer.
      EXPECT_GE(poseMs, 1500) << "no wait for the vision PC";
    }
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json::Value pos = parseJson(reply.body);
    EXPECT_DOUBLE_EQ(pos["x"].asDouble(), c.x) << reply.body;
    EXPECT_DOUBLE_EQ(pos["y"].asDouble(), c.y) << reply.body;
    EXPECT_DOUBLE_EQ(pos["r"].asDouble(), c.r) << reply.body;
    if (c.markedInvalid) {
      EXPECT_TRUE(pos.isMember("valid") && pos["valid"].isBool() && !pos["valid"].asBool()) << reply.body;
    } else {
      EXPECT_FALSE(pos.isMember("valid")) << reply.body;
    }
  }
}

}  // namespace ZELOR_TEST_UNIT

