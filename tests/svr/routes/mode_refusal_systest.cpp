// A request the robot's mode does not allow is answered {"status":false} with
// a "reason" beside it that names the mode and the way out, and nothing is
// sent to the kernel. Against the real data server with the recording kernel.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/parse_json.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace zelor::test;

struct Refusal {
  const char* path;
  const char* body;
};

class ModeRefusals : public RecordingHost {
 protected:
  // Each request is answered HTTP 200, status false, with a reason that holds
  // `names`, and sends the kernel nothing but the duties' reads.
  void expectRefused(const std::vector<Refusal>& refusals, const std::string& names) {
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(std::string(r.path) + " " + r.body);
      const std::size_t from = rec::loggedPackets().size();
      const HttpReply reply = post(r.path, r.body);
      EXPECT_EQ(reply.status, 200);
      const Json::Value body = parseJson(reply.body);
      ASSERT_TRUE(body.isObject()) << reply.body;
      EXPECT_TRUE(body["status"].isBool() && !body["status"].asBool()) << reply.body;
      ASSERT_TRUE(body["reason"].isString()) << reply.body;
      EXPECT_NE(body["reason"].asString().find(names), std::string::npos) << reply.body;
      for (const std::string& id : packetTrail(from)) {
        EXPECT_TRUE(id == "41" || id == "42" || id == "26") << "sent " << id;
      }
      // The log line names the route and the mode.
      EXPECT_TRUE(waitForLine(std::string(r.path) + " " + names.substr(0, 20), kEventDeadline));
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
                 {"/calibrate/exterHome", "{}"}},
                "refused while the robot is not enabled through the enable switch");
  stop();
}

TEST_F(ModeRefusals, TeachingRoutesNameAutomaticModeAndHowToLeaveIt) {
  start();
  storeRecord(records().axesGroup.m_AutoMode, 2);
  ASSERT_TRUE(waitForLine("monitor: controlType change to auto", kEventDeadline));
  expectRefused({{"/project/teachFileUpdate", "{\"file\":\"demo/point.json\"}"},
                 {"/project/teachFileDelete", "{\"file\":\"demo/point.json\"}"},
                 {"/settings/teach/joint", "{}"},
                 {"/calibrate/leftRightHand", "{\"left\":1,\"right\":2}"},
                 {"/calibrate/home", "{}"}},
                "refused in automatic mode");
  const HttpReply reply = post("/project/teachFileUpdate", "{\"file\":\"demo/point.json\"}");
  EXPECT_NE(parseJson(reply.body)["reason"].asString().find("End() on 29999"), std::string::npos) << reply.body;
  stop();
}

}  // namespace ZELOR_TEST_UNIT
