// A pendant that keeps polling a route does not delay its own emergency
// stop: with the arm moving and a client hammering the route, the panel's
// stop is answered and the arm stands still within the usual time.
//
// The stop is sent once the server has taken a poll (its request line is
// logged), so a poll that holds the data port's loop holds the stop behind
// it. The bound on the answer is far above a served stop's time and well
// under the old 2 s hold.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// --- Routes whose reply waits ------------------------------------------------
//
// A route that waits before its reply (homing after leaving drag teaching, a
// firmware update's tool) waits on a timer, not on the data port's loop: a
// panel stop sent meanwhile from another client is answered before it, and
// acts. A stop during homing's wait cancels the home command.

constexpr const char* kHoldFile = "/tmp/firmware_hold";
constexpr const char* kStatusTrue = R"({"status":true})";
constexpr const char* kStatusFalse = R"({"status":false})";

enum class Waits { Homing, FirmwareTool };

void putFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

struct WaitCase {
  const char* name;
  Waits waits;
  const char* path;
  const char* body;
  bool stop;                // a panel stop is sent while the route waits
  bool hangUp;              // the route's client closes before its reply
  const char* reply;        // the route's reply
  const char* effectLog;    // the line of the route's effect
  bool effect;              // that line comes (else it never does)
};

std::string waitCaseName(const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; }
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// One request on its own thread; when its reply came.
class Pending {
 public:
  Pending(const std::string& path, const std::string& body, bool hangUp) {
    if (hangUp) {
      // Sent whole, then closed: the client is gone before any reply.
      fd_ = connectLoopback(kDataPort);
      const std::string text = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      if (fd_ >= 0) sent_ = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
      return;
    }
    thread_ = std::thread([this, path, body] {
      reply_ = httpRequest(kDataPort, "POST", path, body, 30000);
      at_ = Clock::now();
      done_ = true;
    });
  }
  bool sent() const { return sent_; }
  void hangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  ~Pending() {
    join();
    hangUp();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_.load(); }
  const HttpReply& reply() const { return reply_; }
  Clock::time_point at() const { return at_; }

 private:
  int fd_ = -1;
  bool sent_ = false;
  std::thread thread_;
  std::atomic<bool> done_{false};
  HttpReply reply_;
  Clock::time_point at_{};
};

class DeferredReplyStop : public WholeStack, public ::testing::WithParamInterface<WaitCase> {
 protected:
  void SetUp() override {
    unlink(kHoldFile);
    // The firmware tool, started by the host's data server, inherits these.
    setenv("ZELOR_FIRMWARE_HOLD", kHoldFile, 1);
    setenv("ZELOR_FIRMWARE_RESULT", "0", 1);
  }
  void TearDown() override {
    putFile(kHoldFile, "go");
    WholeStack::TearDown();
    unsetenv("ZELOR_FIRMWARE_HOLD");
    unsetenv("ZELOR_FIRMWARE_RESULT");
    unlink(kHoldFile);
  }
  int linesWithText(const std::string& text) {
    int n = 0;
    for (const std::string& line : channel15_.lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_P(DeferredReplyStop, TheStopIsAnsweredBeforeTheWaitingRouteAndEndsWhatItWouldStart) {
  const WaitCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start("26.69,-60,-50,0"));
  if (c.waits == Waits::Homing) {
    // Enabled in manual, in drag teaching: homing first leaves it and waits.
    std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
    ASSERT_TRUE(control);
    ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
    ASSERT_EQ(httpRequest(kDataPort, "POST", "/debugger/stop", "{}").status, 200);
    ASSERT_TRUE(atRest(15s));
    ASSERT_EQ(httpRequest(kDataPort, "POST", "/panel/dragTeach", R"({"value":"true"})").body, kStatusTrue);
  } else {
    putFile(std::string(zelor::paths::kProjectDir) + "/firmware/W7Pro_Servo_FOE_v1.bin", "image");
  }
  const Four at = feedback_->joints();
  const int effectsBefore = linesWithText(c.effectLog);

  Pending route(c.path, c.body, c.hangUp);
  if (c.hangUp) {
    ASSERT_TRUE(route.sent());
  }
  // The route's handler has run: it has logged the request and started its wait.
  if (c.waits == Waits::Homing) {
    ASSERT_TRUE(waitFor([&] { return linesWithText(std::string("uri : ") + c.path) > 0; }, kEventDeadline, 1ms));
  } else {
    const char* tools = std::getenv("ZELOR_HOST_TOOLS_LOG");
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(waitFor([&] { return readFile(tools).find("vosquet") != std::string::npos; }, kEventDeadline, 1ms))
        << "the firmware tool never ran";
  }

  if (c.hangUp) {
    route.hangUp();
    // The server goes on serving; what the gone client asked for does not start.
    EXPECT_TRUE(staysFalse([&] { return linesWithText(c.effectLog) > effectsBefore; }, 3s, 20ms))
        << "the home command went out for a client that had gone:\n" << linesWith(c.effectLog);
    EXPECT_EQ(httpRequest(kDataPort, "GET", "/settings/workTimeRec", "", 5000).status, 200);
    EXPECT_TRUE(near(feedback_->joints(), at, 0.001))
        << "the arm moved for a client that had gone: from " << text(at) << " to " << text(feedback_->joints());
    return;
  }

  std::optional<HttpReply> stop;
  Clock::time_point stopAt{};
  const auto requested = Clock::now();
  if (c.stop) {
    stop = httpRequest(kDataPort, "POST", "/panel/emergencyStop", R"({"value":true})", 30000);
    stopAt = Clock::now();
  }
  const bool routeAnsweredFirst = route.done();
  putFile(kHoldFile, "go");
  route.join();

  if (c.stop) {
    std::printf("%s: stop answered after %lld ms\n", c.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(stopAt - requested).count()));
    EXPECT_EQ(stop->status, 200);
    EXPECT_EQ(stop->body, "{\"status\":\"true\"}");
    EXPECT_FALSE(routeAnsweredFirst) << "the stop waited for the route's wait";
    EXPECT_LT(stopAt, route.at()) << "the route's reply came "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(stopAt - route.at()).count()
                                  << " ms before the stop's";
  }
  EXPECT_EQ(route.reply().status, 200);
  EXPECT_EQ(route.reply().body, c.reply);
  if (c.effect) {
    EXPECT_TRUE(waitFor([&] { return linesWithText(c.effectLog) > effectsBefore; }, kEventDeadline))
        << "no line \"" << c.effectLog << "\"";
  } else {
    EXPECT_TRUE(staysFalse([&] { return linesWithText(c.effectLog) > effectsBefore; }, 2s, 20ms))
        << "the home command went out after the stop:\n" << linesWith(c.effectLog);
    EXPECT_TRUE(near(feedback_->joints(), at, 0.001))
        << "the arm moved after the stop: from " << text(at) << " to " << text(feedback_->joints());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, DeferredReplyStop,
    ::testing::Values(
        WaitCase{"Home", Waits::Homing, "/calibrate/home", "{}", false, false, kStatusTrue,
                 "[caliHome], axis_index: 31", true},
        WaitCase{"HomeStopped", Waits::Homing, "/calibrate/home", "{}", true, false, kStatusFalse,
                 "[caliHome], axis_index", false},
        WaitCase{"HomeSingleAxisStopped", Waits::Homing, "/calibrate/homeSingleAxis", R"({"axis":2})", true, false,
                 kStatusFalse, "[caliHomeSingle], axis_index", false},
        WaitCase{"HomeClientGone", Waits::Homing, "/calibrate/home", "{}", false, true, "",
                 "[caliHome], axis_index", false},
        WaitCase{"FirmwareUpgradeStopped", Waits::FirmwareTool, "/firmware/upgrade",
                 R"({"type":"firmware","index":2})", true, false, "{\"status\":true,\n\"errorCode\":0}",
                 "firmware update of slave 2 ends with 0", true}),
    waitCaseName);

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
