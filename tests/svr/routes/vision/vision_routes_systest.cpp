// The vision routes and the pose server on 8888 against the real data server
// in the PLC-runtime stand-in: test vision PCs on 127.0.0.x, HTTP on the
// data port.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/clients/vision_client.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

// This is the fixed port of the pose server inside the running data server, and test PCs connect
// to it directly.
constexpr int kVisionPort = 8888;
constexpr const char* kParams = "process/vision/params.json";

// Builds a JSON array of pairs entries [1,2,third]: points(2) gives [[1,2,3],[1,2,3]], and third
// may be any JSON text, such as "\"z\"".
std::string points(int pairs, const std::string& third = "3") {
  std::string text = "[";
  for (int i = 0; i < pairs; ++i) text += std::string(i > 0 ? "," : "") + "[1,2," + third + "]";
  return text + "]";
}

class VisionRoutes : public RecordingHost {
 protected:
  // The pose server may not listen yet right after start(), so a fresh client is made until one
  // connects or kEventDeadline passes. EXPECT is used because ASSERT needs a void function.
  std::unique_ptr<VisionClient> client(const std::string& source) {
    std::unique_ptr<VisionClient> c;
    EXPECT_TRUE(waitFor(
        [&] {
          c = std::make_unique<VisionClient>(source, kVisionPort);
          return c->connected();
        },
        kEventDeadline))
        << source;
    return c;
  }
  // POST interface/visionCoordinate on another thread.
  std::future<HttpReply> askPose(const std::string& ip, int index) {
    const std::string body = "{\"ip\":\"" + ip + "\",\"port\":0,\"index\":" + std::to_string(index) + "}";
    // This runs on its own thread because the reply waits for the test to answer as the PC.
    return std::async(std::launch::async,
                      [body] { return httpRequest(kDataPort, "POST", "/interface/visionCoordinate", body, kEventMs); });
  }
  // The test values are exactly representable doubles, so exact comparison holds. A withdrawn,
  // timed-out or overflowed request is expected back as 0, 0, 0.
  static void expectPose(const HttpReply& reply, double x, double y, double r) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json::Value pose = parseJson(reply.body);
    EXPECT_EQ(pose["x"].asDouble(), x) << reply.body;
    EXPECT_EQ(pose["y"].asDouble(), y) << reply.body;
    EXPECT_EQ(pose["r"].asDouble(), r) << reply.body;
  }
  ProjectFiles files_;
};

TEST_F(VisionRoutes, PosesComeFromTheNamedVisionPcOnly) {
  start();
  auto pc = client("127.0.0.1");
  auto reply = askPose("127.0.0.1", 2);
  EXPECT_EQ(pc->receive(kEventDeadline), "camCS2");
  ASSERT_TRUE(pc->send("12.5;-3.25;90;7&"));
  expectPose(reply.get(), 12.5, -3.25, 90);
  reply = askPose("127.0.0.1", 2);
  EXPECT_EQ(pc->receive(kEventDeadline), "camCS2");
  ASSERT_TRUE(pc->send("5&"));
  // A one-field answer leaves y and r at 0.
  expectPose(reply.get(), 5, 0, 0);

  // Nobody at 127.0.0.9: zeros after 2 s, and a PC connecting then gets nothing.
  auto begin = std::chrono::steady_clock::now();
  expectPose(askPose("127.0.0.9", 1).get(), 0, 0, 0);
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GT(took, 1700ms);
  EXPECT_LT(took, 2300ms);
  auto late = client("127.0.0.9");
  EXPECT_EQ(late->receive(1000ms), "");

  // 127.0.0.1 is a prefix of 127.0.0.12: each request reaches its own PC.
  auto other = client("127.0.0.12");
  reply = askPose("127.0.0.12", 3);
  EXPECT_EQ(other->receive(kEventDeadline), "camCS3");
  ASSERT_TRUE(other->send("3;3;3&"));
  expectPose(reply.get(), 3, 3, 3);
  EXPECT_EQ(pc->receive(200ms), "");
  reply = askPose("127.0.0.1", 4);
  EXPECT_EQ(pc->receive(kEventDeadline), "camCS4");
  ASSERT_TRUE(pc->send("4;4;4&"));
  expectPose(reply.get(), 4, 4, 4);
  EXPECT_FALSE(pc->closed());
  EXPECT_FALSE(other->closed());

  // An answer after 3 s: zeros, and the next request gets its own answer.
  reply = askPose("127.0.0.1", 5);
  EXPECT_EQ(pc->receive(kEventDeadline), "camCS5");
  // The PC stays silent past the wait, so the reply is zeros.
  expectPose(reply.get(), 0, 0, 0);
  // The late answer comes while the next request waits.
  reply = askPose("127.0.0.1", 6);
  ASSERT_TRUE(pc->send("5;5;5&"));
  EXPECT_EQ(pc->receive(kEventDeadline), "camCS6");
  ASSERT_TRUE(pc->send("6;6;6&"));
  expectPose(reply.get(), 6, 6, 6);

  // 2000 bytes without "&": zeros and the connection closed.
  reply = askPose("127.0.0.1", 7);
  EXPECT_EQ(pc->receive(kEventDeadline), "camCS7");
  ASSERT_TRUE(pc->send(std::string(2000, '1')));
  expectPose(reply.get(), 0, 0, 0);
  EXPECT_TRUE(pc->closedWithin(kEventDeadline));

  // The release with a PC connected ends without waiting on the PC (which
  // never answers), and without a sanitizer report.
  begin = std::chrono::steady_clock::now();
  // stop returns the host's error output, which is searched for a sanitizer report.
  const std::string err = stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_TRUE(other->closedWithin(kEventDeadline));
}

TEST_F(VisionRoutes, ParameterFileVerifyAndCalibration) {
  // The parameter file is written before start; its printf-style text must come back unchanged.
  files_.write(kParams, "{\"cam1\":{\"triggerForm\":\"%d%n\",\"port\":6001}}");
  start();
  HttpReply r = get("/process/vision/params");
  EXPECT_EQ(r.status, 200);
  Json::Value doc = parseJson(r.body);
  EXPECT_EQ(doc["cam1"]["triggerForm"].asString(), "%d%n") << r.body;
  EXPECT_EQ(doc["cam1"]["port"].asInt(), 6001);

  // The POST writes the file: cam2 is read back both from disk and through GET.
  EXPECT_EQ(post("/process/vision/params", "{\"cam2\":{\"ip\":\"%s%s\"}}").body, "{\"status\":true}");
  EXPECT_EQ(parseJson(readWholeFile(ProjectFiles::path(kParams)))["cam2"]["ip"].asString(), "%s%s");
  EXPECT_EQ(parseJson(get("/process/vision/params").body)["cam2"]["ip"].asString(), "%s%s");

  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int status;
    std::string reply;  // checked when not empty
  };
  // Every failing case must get 500 with reason "internal error". GET on visionCoordinate is the
  // only case expecting 200 with no body check.
  const Case cases[] = {
      {"POST", "/process/vision/params", "", 500, ""},
      {"POST", "/process/vision/params", "{bad", 500, ""},
      {"POST", "/process/vision/params", "[1]", 500, ""},
      {"PUT", "/process/vision/params", "{}", 500, ""},
      {"POST", "/process/vision/verify", "{\"imagePoint\":[1,2,3]}", 200, "{\"robotPoint\":[1.0,2.0,3.0]}"},
      {"POST", "/process/vision/verify", "{\"imagePoint\":[1,2]}", 500, ""},
      {"POST", "/process/vision/verify", "{\"imagePoint\":[1,2,\"3\"]}", 500, ""},
      {"GET", "/process/vision/verify", "", 500, ""},
      {"POST", "/process/vision/calib", "{\"imagePoints\":" + points(12) + ",\"robotPoints\":" + points(12) + "}", 500, ""},
      {"POST", "/process/vision/calib", "{\"imagePoints\":" + points(9) + ",\"robotPoints\":" + points(16) + "}", 500, ""},
      {"GET", "/process/vision/calib", "", 500, ""},
      {"GET", "/process/vision/other", "", 500, ""},
      {"POST", "/interface/visionCoordinate", "", 500, ""},
      {"POST", "/interface/visionCoordinate", "[\"ip\"]", 500, ""},
      {"GET", "/interface/visionCoordinate", "", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    r = httpRequest(kDataPort, c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) {
      EXPECT_EQ(r.reason, "internal error");
      // The failure body only, never the handler's own reply.
      EXPECT_EQ(r.body.rfind("{\"status\":false,\"reason\":\"", 0), 0u) << r.body;
    }
    if (!c.reply.empty()) {
      EXPECT_EQ(r.body, c.reply);
    }
  }

  // 9, 16 and 25 pairs are accepted, whereas 12 pairs and unequal counts were refused above.
  for (int pairs : {9, 16, 25}) {
    r = post("/process/vision/calib",
             "{\"imagePoints\":" + points(pairs) + ",\"robotPoints\":" + points(pairs) + "}");
    EXPECT_EQ(r.status, 200) << pairs;
    doc = parseJson(r.body);
    // For each accepted count, the reply carries these exact offsets and a nine-entry numeric
    // calibResult.
    EXPECT_EQ(doc["offsetX"].asDouble(), 123.456) << r.body;
    EXPECT_EQ(doc["offsetY"].asDouble(), 111.222) << r.body;
    ASSERT_EQ(doc["calibResult"].size(), 9u) << r.body;
    for (const Json::Value& v : doc["calibResult"]) EXPECT_TRUE(v.isNumeric());
  }
  countLines("");  // room on the log channel for the next line
  r = post("/process/vision/calib",
           "{\"imagePoints\":" + points(9) + ",\"robotPoints\":" + points(9, "\"z\"") + "}");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(waitForLine("error i=0", kEventDeadline));
  stop();
}

}  // namespace ZELOR_TEST_UNIT
