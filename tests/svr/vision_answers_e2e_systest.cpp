// What a vision PC answers on the pose server's port becomes a pose on
// interface/visionCoordinate only when it is one: three finite decimal
// numbers. Anything else is answered as no pose, and logged once, shortened
// and with its unprintable bytes escaped.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "tests/harness/log_channel_tap.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

constexpr const char* kNotAPose = "vision answer is not a pose";

class VisionAnswers : public RecordingHost {};

TEST_F(VisionAnswers, OnlyFiniteNumbersAreAValidPose) {
  start();
  struct Case {
    const char* what;
    std::string answer;  // sent by the vision PC, "&" appended
    bool pose;
    double x, y, r;
  };
  const std::string longGarbage(600, 'G');
  const std::vector<Case> cases = {
      {"a pose", "12.5;-3.25;90", true, 12.5, -3.25, 90},
      {"a pose with a further field and blanks", " 1e2 ;+0.5;-7;part 3", true, 100, 0.5, -7},
      {"words", "hello world", false, 0, 0, 0},
      {"empty fields", ";;", false, 0, 0, 0},
      {"an error text", "ERROR: no part found", false, 0, 0, 0},
      {"a field that is no number", "12.5;x;7", false, 0, 0, 0},
      {"a number with a tail", "12.5mm;1;7", false, 0, 0, 0},
      {"one number: y and r read 0", "5", true, 5, 0, 0},
      {"two numbers: r reads 0", "1;2", true, 1, 2, 0},
      {"a field left empty", "1;2;", false, 0, 0, 0},
      {"out of range", "1e400;-1e400;1e308", false, 0, 0, 0},
      {"not a number and infinity", "nan;inf;2", false, 0, 0, 0},
      {"hexadecimal", "0x10;1;2", false, 0, 0, 0},
      {"unprintable bytes", std::string("1;\x01\x7f\xff;2", 7), false, 0, 0, 0},
      {"a long answer", longGarbage, false, 0, 0, 0},
      // The PC's empty answer ends its connection: last.
      {"empty", "", false, 0, 0, 0},
  };

  const int pc = connectLoopback(8888);
  ASSERT_GE(pc, 0);
  // The vision PC: one answer per command, in the order of the cases.
  std::thread vision([&] {
    for (const Case& c : cases) {
      char buf[64];
      if (recv(pc, buf, sizeof buf, 0) <= 0) return;
      const std::string answer = c.answer + "&";
      if (send(pc, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) return;
    }
  });

  int garbage = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int loggedBefore = countLines(kNotAPose);
    const HttpReply reply = post("/interface/visionCoordinate", R"({"ip":"127.0.0.1","port":1,"index":2})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json::Value pos = parseJson(reply.body);
    EXPECT_DOUBLE_EQ(pos["x"].asDouble(), c.x) << reply.body;
    EXPECT_DOUBLE_EQ(pos["y"].asDouble(), c.y) << reply.body;
    EXPECT_DOUBLE_EQ(pos["r"].asDouble(), c.r) << reply.body;
    if (c.pose) {
      EXPECT_FALSE(pos.isMember("valid")) << reply.body;
    } else {
      EXPECT_TRUE(pos.isMember("valid") && pos["valid"].isBool() && !pos["valid"].asBool()) << reply.body;
    }
    if (!c.pose && !c.answer.empty()) {
      ++garbage;
      EXPECT_TRUE(pollUntil([&] { return countLines(kNotAPose) > loggedBefore; }, kEventDeadline))
          << "the answer that is no pose was not logged";
    }
  }
  vision.join();
  close(pc);

  // Once each; the long one shortened, the unprintable bytes escaped.
  EXPECT_EQ(countLines(kNotAPose), garbage);
  std::vector<std::string> logged;
  for (const std::string& line : LogChannelTap::shared(kChannel15)->lines()) {
    if (line.find(kNotAPose) != std::string::npos) logged.push_back(line);
  }
  bool escaped = false;
  bool shortened = false;
  for (std::string line : logged) {
    while (!line.empty() && line.back() == '\n') line.pop_back();
    SCOPED_TRACE(line);
    EXPECT_LT(line.size(), 400u);
    for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "byte " << int(ch);
    escaped = escaped || line.find("1;\\x01\\x7f\\xff;2") != std::string::npos;
    shortened = shortened || line.find("GGGG") != std::string::npos;
  }
  EXPECT_TRUE(escaped) << "the unprintable bytes were not logged escaped";
  EXPECT_TRUE(shortened) << "the long answer was not logged";
}

}  // namespace ZELOR_TEST_UNIT
