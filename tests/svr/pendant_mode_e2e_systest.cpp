// The pendant's auto/manual mode: a refused debugger/start leaves the mode
// it found, and panel/autoManual answers true only when the mode is the one
// asked for.
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace zelor::test;

constexpr std::uint16_t kControlTypeId = 47;
constexpr const char* kTrue = R"({"status":"true"})";
constexpr const char* kFalse = R"({"status":"false"})";

class PendantMode : public RecordingHost {
 protected:
  std::string mode() { return parseJson(get("/protocol/exchange").body)["autoManual"].asString(); }
  // The control type the kernel was last given; 0 when none was.
  int kernelControlType() {
    const auto sent = rec::loggedPackets(kControlTypeId);
    return sent.empty() || sent.back().params.empty() ? 0 : sent.back().params[0];
  }
};

TEST_F(PendantMode, ARefusedStartLeavesTheModeItFound) {
  ProjectFiles files;
  selectPendantMode(files);
  start();
  robotMap& map = robotMap::instance();
  ASSERT_EQ(mode(), "manual");
  const std::int32_t word = map.loadWord(robot_map::kControlType);
  const int kernelType = kernelControlType();

  for (const char* body : {R"({"project":"no such project"})", "{}", "{\"project\":\"a$(x)\"}", "not json"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post("/debugger/start", body).status, 500);
    EXPECT_EQ(mode(), "manual");
    EXPECT_EQ(map.loadWord(robot_map::kControlType), word);
    if (kernelType != 0) {
      EXPECT_EQ(kernelControlType(), kernelType);
    }
    // Manual, as it was: panel/autoManual manual finds it so.
    EXPECT_EQ(post("/panel/autoManual", R"({"value":"manual"})").body, kTrue);
    EXPECT_EQ(mode(), "manual");
  }
  stop();
}

TEST_F(PendantMode, AutoManualAnswersTrueOnlyForTheModeItFinds) {
  ProjectFiles files;
  selectPendantMode(files);
  start();
  ASSERT_EQ(mode(), "manual");
  EXPECT_EQ(post("/panel/autoManual", R"({"value":"manual"})").body, kTrue);
  EXPECT_EQ(post("/panel/autoManual", R"({"value":"sideways"})").body, kFalse);

  // An enable from remote control puts the controller in auto, which the
  // pendant's key does not change here: the record's mode does.
  robotMap::instance().storeWord(robot_map::kEnableRequest, 1);
  ASSERT_TRUE(pollUntil([&] { return mode() == "auto"; }, kEventDeadline));
  EXPECT_EQ(post("/panel/autoManual", R"({"value":"manual"})").body, kFalse);
  EXPECT_EQ(mode(), "auto");
  EXPECT_EQ(post("/panel/autoManual", R"({"value":"auto"})").body, kTrue);
  stop();
}

}  // namespace ZELOR_TEST_UNIT
