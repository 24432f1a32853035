// A request the robot's mode does not allow is answered {"status":false} with
// a "reason" beside it that names the mode and the way out, its log line names
// the route and the mode, and nothing is sent to the kernel. Against the real
// data server with the recording kernel.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/svr/support/mode_refusals.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace zelor::test;

struct Refusal {
  const char* path;
  const char* body;
};

class ModeRefusals : public RecordingHost {
 protected:
  // Each request is answered HTTP 200 with `reply` and sends the kernel
  // nothing but the duties' reads.
  void expectRefused(const std::vector<Refusal>& refusals, const std::string& reply, const std::string& logged,
                     int status = 200) {
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(std::string(r.path) + " " + r.body);
      const std::size_t from = rec::loggedPackets().size();
      const HttpReply answer = post(r.path, r.body);
      EXPECT_EQ(answer.status, status);
      EXPECT_EQ(answer.body, reply);
      for (const std::string& id : packetTrail(from)) {
        EXPECT_TRUE(id == "41" || id == "42" || id == "26") << "sent " << id;
      }
      EXPECT_TRUE(waitForLine(std::string(r.path) + " " + logged, kEventDeadline));
    }
  }
};

TEST_F(ModeRefusals, MovesAndHomingNameTheEnableSwitch) {
  start();
  // Right after the start the switch state is not known: not enabled.
  expectRefused({{"/interface/go", "{}"},
                 {"/interface/moveJ", "{}"},
                 {"/interface/auxGo", "{}"},
                 {"/calibrate/home", "{}"},
                 {"/calibrate/homeSingleAxis", "{\"axis\":1}"},
                 {"/calibrate/homeAuxJoint", "{}"}},
                kRefusedNotEnabled, "refused while the robot is not enabled through the enable switch");
  stop();
}

TEST_F(ModeRefusals, TeachingRoutesNameAutomaticMode) {
  start();
  enableManual();
  const int before = countLines("monitor: controlType change to auto");
  storeRecord(records().axesGroup.m_AutoMode, 2);
  ASSERT_TRUE(pollUntil([&] { return countLines("monitor: controlType change to auto") > before; }, kEventDeadline));
  expectRefused({{"/project/teachFileUpdate", "{\"file\":\"demo/point.json\"}"},
                 {"/project/teachFileDelete", "{\"file\":\"demo/point.json\"}"},
                 {"/settings/teach/joint", "{}"},
                 {"/calibrate/leftRightHand", "{\"left\":1,\"right\":2}"},
                 {"/calibrate/home", "{}"},
                 {"/calibrate/homeAuxJoint", "{}"}},
                kRefusedInAuto, "refused in automatic mode");
  stop();
}

// The debugger's routes answer a refusal as a failure (HTTP 500): under
// remote control the reason says which mode gives the pendant control.
TEST_F(ModeRefusals, DebuggerRoutesNameRemoteControl) {
  start();
  ASSERT_EQ(post("/settings/function/remoteControl", R"({"name":"","mode":"tcp"})").body, "{\"status\":true}");
  expectRefused({{"/debugger/start", R"({"project":"demo"})"}, {"/debugger/run", ""}, {"/debugger/suspend", ""}},
                kRefusedUnderRemoteControl, "refused under remote control", 500);
  stop();
}

}  // namespace ZELOR_TEST_UNIT
