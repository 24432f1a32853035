/*
 * Tests AutoCalibration in two layers: tables of cases for the static text helpers parseVisonData
 * and requestAddress, and a PoseServer fixture that runs the server and plays vision PCs with
 * VisionClient sockets from 127.0.0.x addresses. A request enters through insertReqQueue. The
 * server sends "camCS" plus its index to the connection whose peer address equals the request's
 * ip, and the PC's text up to '&' comes out of getRespFromQueue. The tests pin an empty answer on
 * timeout, close, overflow and stop, and check that connection threads and descriptors are
 * released.
 */
#include "svr/quillon/subProcess/data/routes/vision/auto_calibration.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/clients/vision_client.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::test::VisionClient;

// The text splits on ';' and only the first three fields are used. Fields past the third are
// ignored, and wholly missing trailing fields become 0, so "5" gives 5, 0, 0. An empty or
// non-numeric used field, nan, inf, an overflowing value, hex or an embedded NUL gives 0 instead.
TEST(AutoCalibrationText, OnlyFiniteNumbersAreAPose) {
  struct Case {
    std::string text;
    int result;
    double x, y, r;
  };
  const Case cases[] = {
      {"12.5;-3.25;90;7", 1, 12.5, -3.25, 90},
      {"12.5;-3.25;90;no number", 1, 12.5, -3.25, 90},
      {" 1e2\t;+.5; -7. ", 1, 100, 0.5, -7},
      {"5", 1, 5, 0, 0},
      {"1;2", 1, 1, 2, 0},
      {"1;2;", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"a;;3", 0, 0, 0, 0},
      {"12.5;x;7", 0, 0, 0, 0},
      {"1 2;3;4", 0, 0, 0, 0},
      {"1e;2;3", 0, 0, 0, 0},
      {"--1;2;3", 0, 0, 0, 0},
      {"nan;inf;2", 0, 0, 0, 0},
      {"1e400;-1e400;1e308", 0, 0, 0, 0},
      {"0x10;1;2", 0, 0, 0, 0},
      {std::string("1\0;2;3", 6), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The outputs start at -1, so each case also proves they are written: all three are set to 0
    // on every failure.
    double x = -1, y = -1, r = -1;
    EXPECT_EQ(AutoCalibration::parseVisonData(c.text, x, y, r), c.result);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(r, c.r);
  }
}

// The address is the text between a leading "ip:" and ",index:". The request must start with "ip:"
// and contain ",index:", and an empty address still counts as found.
TEST(AutoCalibrationText, AddressIsTheWholeFieldBeforeIndex) {
  struct Case {
    std::string request;
    bool found;
    std::string address;
  };
  const Case cases[] = {
      {"ip:127.0.0.1,index:2", true, "127.0.0.1"},
      {"ip:10.0.0.12,index:2", true, "10.0.0.12"},
      {"ip:,index:", true, ""},
      {"ip:1.2.3.4", false, ""},
      {"x ip:1.2.3.4,index:1", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::string address;
    EXPECT_EQ(AutoCalibration::requestAddress(c.request, address), c.found);
    if (c.found) {
      EXPECT_EQ(address, c.address);
    }
  }
}

class PoseServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 goes in and the real port is read back from boundPort; init may return before it is
    // set, so SetUp polls for up to 2 s.
    server_ = std::make_unique<AutoCalibration>(0);
    server_->init();
    ASSERT_TRUE(zelor::test::waitFor([&] { return server_->boundPort() != 0; }, 2s));
  }
  // This uses EXPECT rather than ASSERT, because gtest's fatal assertions only compile in
  // functions returning void.
  std::unique_ptr<VisionClient> client(const std::string& source) {
    auto c = std::make_unique<VisionClient>(source, server_->boundPort());
    EXPECT_TRUE(c->connected()) << source;
    return c;
  }
  // The HTTP side of one request, answered on another thread.
  std::future<std::string> ask(const std::string& request) {
    // This runs on its own thread because getRespFromQueue blocks until the PC answers or the
    // request is withdrawn, while the test thread must play the PC.
    return std::async(std::launch::async, [this, request] {
      server_->insertReqQueue(request);
      return server_->getRespFromQueue();
    });
  }
  std::unique_ptr<AutoCalibration> server_;
};

TEST_F(PoseServer, SendsTheIndexCommandAndHandsBackTheAnswer) {
  auto pc = client("127.0.0.1");
  auto answer = ask("ip:127.0.0.1,index:2");
  EXPECT_EQ(pc->receive(1500ms), "camCS2");
  // The PC ends its answer with '&', which is not part of the text handed back.
  ASSERT_TRUE(pc->send("12.5;-3.25;90;7&"));
  EXPECT_EQ(answer.get(), "12.5;-3.25;90;7");

  answer = ask("ip:127.0.0.1,index:3");
  EXPECT_EQ(pc->receive(1500ms), "camCS3");
  ASSERT_TRUE(pc->send("5&"));
  EXPECT_EQ(answer.get(), "5");
}

TEST_F(PoseServer, EachRequestReachesOnlyThePcWithExactlyItsAddress) {
  auto first = client("127.0.0.1");
  auto second = client("127.0.0.12");
  auto answer = ask("ip:127.0.0.12,index:1");
  EXPECT_EQ(second->receive(1500ms), "camCS1");
  ASSERT_TRUE(second->send("1;1;1&"));
  EXPECT_EQ(answer.get(), "1;1;1");
  EXPECT_EQ(first->receive(200ms), "");

  answer = ask("ip:127.0.0.1,index:4");
  EXPECT_EQ(first->receive(1500ms), "camCS4");
  ASSERT_TRUE(first->send("4;4;4&"));
  EXPECT_EQ(answer.get(), "4;4;4");
  EXPECT_EQ(second->receive(200ms), "");
  EXPECT_FALSE(first->closed());
  EXPECT_FALSE(second->closed());
}

TEST_F(PoseServer, AnUnansweredRequestIsWithdrawnAfterTwoSeconds) {
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(ask("ip:127.0.0.9,index:1").get(), "");
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GT(took, 1700ms);
  EXPECT_LT(took, 2300ms);
  // A PC connecting afterwards is not sent the old command.
  auto late = client("127.0.0.9");
  EXPECT_EQ(late->receive(1000ms), "");
}

TEST_F(PoseServer, ALateAnswerNeverAnswersTheNextRequest) {
  auto pc = client("127.0.0.1");
  auto answer = ask("ip:127.0.0.1,index:1");
  EXPECT_EQ(pc->receive(1500ms), "camCS1");
  // This returns after the 2 s withdrawal, with the PC still silent.
  EXPECT_EQ(answer.get(), "");
  // The next request is queued before the late answer comes.
  answer = ask("ip:127.0.0.1,index:2");
  // The late "9;9;9" may arrive before or after camCS2 is sent; either way it must not become
  // request 2's answer.
  ASSERT_TRUE(pc->send("9;9;9&"));
  EXPECT_EQ(pc->receive(1500ms), "camCS2");
  ASSERT_TRUE(pc->send("2;2;2&"));
  EXPECT_EQ(answer.get(), "2;2;2");
}

TEST_F(PoseServer, AnAnswerWithoutEndThatFillsTheBufferClosesTheConnection) {
  auto pc = client("127.0.0.1");
  auto answer = ask("ip:127.0.0.1,index:1");
  EXPECT_EQ(pc->receive(1500ms), "camCS1");
  ASSERT_TRUE(pc->send(std::string(2000, '7')));
  EXPECT_EQ(answer.get(), "");
  EXPECT_TRUE(pc->closedWithin(1000ms));
}

TEST_F(PoseServer, APcThatClosesGivesAnEmptyAnswerAtOnce) {
  auto pc = client("127.0.0.1");
  auto answer = ask("ip:127.0.0.1,index:1");
  EXPECT_EQ(pc->receive(1500ms), "camCS1");
  const auto begin = std::chrono::steady_clock::now();
  pc.reset();
  EXPECT_EQ(answer.get(), "");
  // This is well under the 2 s withdrawal, so the close itself must end the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
}

// The thread of a closed connection never takes the request meant for the
// same PC's new connection (it would be answered empty at once). Repeated:
// the two threads wake together on a request, in either order.
TEST_F(PoseServer, APcThatReconnectsGetsTheNextRequestNotItsClosedConnection) {
  auto pc = client("127.0.0.1");
  for (int round = 0; round < 20; ++round) {
    pc.reset();  // its thread looks for a closed PC only every 500 ms
    pc = client("127.0.0.1");
    auto answer = ask("ip:127.0.0.1,index:1");
    ASSERT_EQ(pc->receive(1500ms), "camCS1") << "round " << round;
    ASSERT_TRUE(pc->send("1;2;3&"));
    ASSERT_EQ(answer.get(), "1;2;3") << "round " << round;
  }
}

// Threads and open descriptors of this process.
int processThreads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // "Threads:" is 8 characters, and stoi skips the tab before the count.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

int processDescriptors() {
  int n = 0;
  // The iterator's own descriptor is counted too, equally in every call, so counts taken before
  // and after still compare.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST_F(PoseServer, PcsThatCloseWithoutARequestLeaveNoThreadOrDescriptor) {
  const int threads = processThreads();
  const int descriptors = processDescriptors();
  std::vector<std::unique_ptr<VisionClient>> pcs;
  for (int i = 0; i < 5; ++i) pcs.push_back(client("127.0.0.1"));
  // Each connection has its thread on the server's side.
  ASSERT_TRUE(zelor::test::waitFor([&] { return processThreads() == threads + 5; }, 5s)) << processThreads();
  pcs.clear();
  // No request ever came for them: they must still end.
  EXPECT_TRUE(
      zelor::test::waitFor([&] { return processThreads() == threads && processDescriptors() == descriptors; }, 10s))
      << "threads " << processThreads() << " (" << threads << " before), descriptors " << processDescriptors() << " ("
      << descriptors << " before)";
  // And the next PC of that address is served.
  auto pc = client("127.0.0.1");
  auto answer = ask("ip:127.0.0.1,index:3");
  EXPECT_EQ(pc->receive(1500ms), "camCS3");
  ASSERT_TRUE(pc->send("3;3;3&"));
  EXPECT_EQ(answer.get(), "3;3;3");
}

TEST_F(PoseServer, StopEndsTheListenerAndEveryClientAtOnce) {
  auto idle = client("127.0.0.1");
  auto busy = client("127.0.0.2");
  auto answer = ask("ip:127.0.0.2,index:1");
  EXPECT_EQ(busy->receive(1500ms), "camCS1");
  const auto begin = std::chrono::steady_clock::now();
  server_->stop();
  // Stop must not wait out the pending request's 2 s withdrawal.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
  EXPECT_EQ(answer.get(), "");
  EXPECT_TRUE(idle->closedWithin(500ms));
  EXPECT_TRUE(busy->closedWithin(500ms));
  // boundPort goes back to 0, which the wait after the next init relies on.
  EXPECT_EQ(server_->boundPort(), 0);
  // Started again, it serves.
  server_->init();
  ASSERT_TRUE(zelor::test::waitFor([&] { return server_->boundPort() != 0; }, 2s));
  auto again = client("127.0.0.1");
  auto reply = ask("ip:127.0.0.1,index:5");
  EXPECT_EQ(again->receive(1500ms), "camCS5");
  ASSERT_TRUE(again->send("5&"));
  EXPECT_EQ(reply.get(), "5");
}

}  // namespace ZELOR_TEST_UNIT
