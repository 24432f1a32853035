// The global speed ratio a remote client sets with SpeedFactor is the one the
// arm keeps: it is stored with the common settings (their other members
// kept), and the recovery of docs/running.md (EnableRobot), the pendant's reload and
// moves, and a restart of the controller all run at it.
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "install_paths.h"
#include "tests/clients/file_server_client.h"
#include "tests/harness/parse_json.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

// The kernel's global speed ratio in the 30004 record.
constexpr std::size_t kSpeedScalingAt = 64;

std::string commonFile() { return std::string(zelor::paths::kProjectDir) + "/settings/common.json"; }

class SpeedFactorStack : public WholeStack {
 protected:
  double scaling() {
    const std::vector<char> packet = feedback_->latest();
    double value = -1;
    if (packet.size() >= kSpeedScalingAt + sizeof value) {
      std::memcpy(&value, packet.data() + kSpeedScalingAt, sizeof value);
    }
    return value;
  }

  // The ratio of a record that left after everything asked so far was done:
  // a few records later than now.
  double settledScaling() {
    const std::size_t now = feedback_->packets();
    EXPECT_FALSE(feedback_->next(now + 25, 10s).empty()) << "the 30004 stream stopped";
    return scaling();
  }
};

TEST_F(SpeedFactorStack, TheRatioSetIsKeptByAnEnableThePendantAndARestart) {
  writeFile(commonFile(), R"({"ratio": 50, "note": "kept", "nested": {"list": [1, 2]}})");
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(control);
  const double atFifty = settledScaling();

  ASSERT_EQ(ask(*control, "SpeedFactor(10)"), "0,{},SpeedFactor(10);");
  const double atTen = settledScaling();
  EXPECT_NE(atTen, atFifty);
  EXPECT_DOUBLE_EQ(atTen * 5, atFifty) << "SpeedFactor(10) from 50: " << atTen << " from " << atFifty;

  const Json::Value stored = parseJson(readFile(commonFile()));
  EXPECT_EQ(stored["ratio"], 10) << readFile(commonFile());
  EXPECT_EQ(stored["note"], "kept") << readFile(commonFile());
  EXPECT_EQ(stored["nested"]["list"].size(), 2u) << readFile(commonFile());
  EXPECT_EQ(stored.size(), 3u) << readFile(commonFile());

  // The recovery of docs/running.md sends the project's parameters again.
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  EXPECT_EQ(settledScaling(), atTen) << "after EnableRobot()";

  // A pendant move, which sends the ratio with its parameters (the data
  // server read the common settings before the ratio was set), and the
  // pendant's reload of the common settings.
  const Four joints = feedback_->joints();
  char move[200];
  std::snprintf(move, sizeof move, R"({"value":"true","joint":[%.3f,%.3f,%.3f,%.3f]})", joints[0] + 5, joints[1],
                joints[2], joints[3]);
  EXPECT_EQ(httpRequest(kDataPort, "POST", "/interface/moveJ", move).body, R"({"status":true})");
  EXPECT_EQ(settledScaling(), atTen) << "after a pendant move";
  EXPECT_EQ(httpRequest(kDataPort, "POST", "/settings/common", "{}").body, R"({"status":true})");
  EXPECT_EQ(settledScaling(), atTen) << "after settings/common";

  // A restart of the controller starts with the stored ratio.
  control.reset();
  feedback_.reset();
  brevan_.reset();
  ASSERT_EQ(host_->stop(SIGTERM, kStopDeadline), 0);
  host_.reset();
  unlink(kHostLog);
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  EXPECT_EQ(settledScaling(), atTen) << "after a restart";
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
