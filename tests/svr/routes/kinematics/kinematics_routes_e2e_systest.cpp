// interface/ForwardCal and interface/InverseCal with the real motion kernel:
// a forward computation and its inverse agree, and a point out of reach is
// reported as such.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "tests/clients/http_client.h"
#include "tests/harness/parse_json.h"
#include "tests/harness/process.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/plc_host_run.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

// The data server's HTTP port; the start-up wait and every request in this test go to it.
constexpr int kDataPort = 12345;

// A non-200 reply is recorded as a failure that lets the test go on, and the body is parsed
// anyway, so the field checks that follow fail too.
Json::Value postJson(const std::string& path, const std::string& body) {
  const HttpReply r = httpRequest(kDataPort, "POST", path, body, kEventMs);
  EXPECT_EQ(r.status, 200) << path << " " << r.body;
  return parseJson(r.body);
}

// Each element is converted with asDouble; a field absent from the reply gives an empty vector,
// which the size assertions catch.
std::vector<double> numbers(const Json::Value& array) {
  std::vector<double> out;
  for (const Json::Value& v : array) out.push_back(v.asDouble());
  return out;
}

// std::to_string prints six decimals, so {10,-50} becomes "[10.000000,-50.000000]"; that is still
// a valid JSON array.
std::string list(const std::vector<double>& v) {
  std::string text = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(v[i]);
  }
  text += "]";
  return text;
}

TEST(KinematicsRoutes, ForwardThenInverseGivesTheJointsBack) {
  ChildProcess host(dataServerHostCommand("0x5A37", {}));
  // HTTP is polled only after the host logs "Quillon started"; on timeout the host's stderr is
  // shown.
  ASSERT_TRUE(pollUntil([] { return readWholeFile(kHostFifoLog).find("Quillon started") != std::string::npos; }, kStartUpDeadline))
      << readWholeFile(kHostErr);
  ASSERT_TRUE(waitForHttp(kDataPort, "/properties/axis", kStartUpMs));

  const std::vector<double> joints = {10, 20, -50, 30, 0, 0};
  const Json::Value forward = postJson("/interface/ForwardCal", "{\"joint\":" + list(joints) + ",\"tool\":0,\"user\":0}");
  EXPECT_EQ(forward["errID"], 0);
  const std::vector<double> point = numbers(forward["coordinate"]);
  ASSERT_EQ(point.size(), 6u);
  EXPECT_GT(std::hypot(point[0], point[1]), 1.0);  // a real pose, not the record sent back

  // Only the first four coordinates are sent back, and joints 1 to 4 are compared below, each
  // within 1e-3.
  const Json::Value inverse =
      postJson("/interface/InverseCal", "{\"coordinate\":" + list({point[0], point[1], point[2], point[3]}) +
                                            ",\"tool\":0,\"user\":0,\"useJointNear\":true,\"jointNear\":[1,0,0,0]}");
  EXPECT_EQ(inverse["errID"], 0);
  const std::vector<double> back = numbers(inverse["joint"]);
  ASSERT_EQ(back.size(), 6u);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(back[j], joints[j], 1e-3) << "joint " << j + 1;

  // x = 1000 is expected to be out of reach: the reply carries errID 17 and six zero joints.
  const Json::Value far = postJson("/interface/InverseCal", "{\"coordinate\":[1000,0,0,0],\"tool\":0,\"user\":0}");
  EXPECT_EQ(far["errID"], 17);
  EXPECT_EQ(numbers(far["joint"]), (std::vector<double>{0, 0, 0, 0, 0, 0}));

  // The host must exit on its own with status 0 after SIGTERM within kStopDeadline; otherwise the
  // status and its stderr are reported.
  const int status = host.stop(SIGTERM, zelor::test::kStopDeadline);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readWholeFile(kHostErr);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
