// A pendant that keeps polling a route does not delay its own emergency
// stop: with the arm moving and a client hammering the route, the panel's
// stop is answered and the arm stands still within the usual time.
//
// The stop is sent once the server has taken a poll (its request line is
// logged), so a poll that holds the data port's loop holds the stop behind
// it. The bound on the answer is far above a served stop's time and well
// under the old 2 s hold.
#include <atomic>
#include <cstdio>
#include <thread>

#include "tests/clients/http_client.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr auto kAnswerBound = 1200ms;
constexpr auto kStillBound = 500ms;
constexpr auto kWatchBound = 5s;
constexpr double kStillTolerance = 0.001;
constexpr auto kStillFor = 300ms;

enum class Before { Nothing, IdentifyStopped };

struct PollCase {
  const char* name;
  Before before;   // what the pendant did before it polls
  const char* path;  // polled with GET; null: no poll (the stop's usual time)
};

std::string caseName(const ::testing::TestParamInfo<PollCase>& info) { return info.param.name; }
void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

// GET path again and again, each on its own connection, until stopped.
class Poller {
 public:
  explicit Poller(const char* path) : path_(path) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        if (httpRequest(kDataPort, "GET", path_, "", 5000).answered) ++answered_;
      }
    });
  }
  ~Poller() {
    stop_ = true;
    thread_.join();
  }
  int answered() const { return answered_.load(); }

 private:
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

class PendantPollStop : public WholeStack, public ::testing::WithParamInterface<PollCase> {
 protected:
  int requestLines(const std::string& path) {
    int n = 0;
    for (const std::string& line : channel15_.lines()) n += line.find("uri : " + path) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_P(PendantPollStop, ThePanelStopIsNotHeldByAPoll) {
  const PollCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  // Before the enable, whose start of the queue follows the stop's clearing.
  if (c.before == Before::IdentifyStopped) {
    ASSERT_EQ(httpRequest(kDataPort, "POST", "/settings/autoIdentify", R"({"value":false,"name":""})").body,
              "{\"status\":true}");
  }
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  ASSERT_EQ(command(29999, "SpeedFactor(5)", "0,{},SpeedFactor(5);", kEventDeadline), "0,{},SpeedFactor(5);");

  const Four start = feedback_->pose();
  const Four target = {start[0] - 150, start[1] + 150, start[2] - 50, start[3] + 90};
  const std::string line = movJ(target);
  ASSERT_EQ(command(30003, line, "0,{}," + line + ";", kEventDeadline), "0,{}," + line + ";");
  ASSERT_TRUE(waitFor([&] { return !near(feedback_->pose(), start, 0.5); }, kEventDeadline)) << "the move never started";

  std::unique_ptr<Poller> poller;
  if (c.path != nullptr) {
    poller = std::make_unique<Poller>(c.path);
    ASSERT_TRUE(waitFor([&] { return poller->answered() > 0; }, kEventDeadline)) << "no poll was answered";
    // The next poll has been taken: its handler runs now.
    const int taken = requestLines(c.path);
    ASSERT_TRUE(waitFor([&] { return requestLines(c.path) > taken; }, kEventDeadline, 1ms));
  }

  const auto requested = Clock::now();
  const HttpReply reply = httpRequest(kDataPort, "POST", "/panel/emergencyStop", R"({"value":true})", 5000);
  const auto answered = Clock::now();
  const auto moved = lastJointMove(kStillFor, kWatchBound, kStillTolerance).value_or(Clock::now());
  poller.reset();
  const auto toAnswer = std::chrono::duration_cast<std::chrono::milliseconds>(answered - requested);
  const auto toStill = std::chrono::duration_cast<std::chrono::milliseconds>(moved - requested);
  std::printf("%s: stop answered after %lld ms, arm still %lld ms after the request\n", c.name,
              static_cast<long long>(toAnswer.count()), static_cast<long long>(toStill.count()));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"status\":\"true\"}");
  EXPECT_LE(toAnswer, kAnswerBound) << "the stop waited behind the poll";
  EXPECT_LE(moved - answered, kStillBound) << "the arm moved on for " << toStill.count() << " ms after the stop";
  EXPECT_FALSE(near(feedback_->pose(), target, 0.5)) << "the move ran to its target";
}

INSTANTIATE_TEST_SUITE_P(
    Polls, PendantPollStop,
    ::testing::Values(PollCase{"NoPoll", Before::Nothing, nullptr},
                      PollCase{"IdentifyResultAfterAStop", Before::IdentifyStopped, "/settings/autoIdentifyResult"}),
    caseName);

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
