// Real routes of the data server turning down bad bodies: the status stays
// the route's, and the body says why in one line.
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace zelor::test;

// Adds nothing to RecordingHost; the one test starts and stops the host itself.
class RouteFailureReason : public RecordingHost {};

TEST_F(RouteFailureReason, BadBodiesAreAnsweredWithAReason) {
  // A route, a body it must turn down, and a fragment the reason has to contain.
  struct Case {
    std::string path;
    std::string body;
    std::string reasonHas;
  };
  // 256 valid poses, one more than the 255 the trace route accepts, so only the length is wrong.
  std::string longList = "[";
  for (int i = 0; i < 256; ++i) longList += std::string(i > 0 ? "," : "") + "{\"coordinate\":[1,2,3,4]}";
  longList += "]";
  // A route may appear more than once: each entry checks one fragment, so the same "{x" body for
  // /settings/playback/auxJoint must yield a reason holding both the parser's words and the byte
  // where parsing stopped.
  const Case cases[] = {
      {"/calibrate/leftRightHand", "nonsense", "not JSON"},
      {"/calibrate/leftRightHand", "", "no body"},
      {"/calibrate/leftRightHand", "{\"left\":10}", "right"},
      {"/calibrate/leftRightHand", "{\"left\":10,\"right\":\"x\"}", "right"},
      {"/settings/playback/auxJoint", "{x", "json parse failed"},
      // The routes that store the body as a file name the fault like the others.
      {"/settings/playback/auxJoint", "{x", "not JSON (error at byte 1)"},
      {"/settings/playback/auxJoint", "", "no body"},
      {"/debugger/globalVar", "", "no body"},
      {"/debugger/globalVar", "[1,", "not JSON"},
      {"/settings/function/safeSignal", "", "no body"},
      {"/settings/function/safeSignal", "{\"in\":", "not JSON"},
      {"/settings/function/remoteControl", "", "no body"},
      {"/settings/function/remoteControl", "{x", "not JSON"},
      {"/process/vision/params", "", "no body"},
      {"/process/vision/calib", "nonsense", "not JSON"},
      {"/process/flyPhoto/latchPos", "{\"x\":1}", "jointAngle"},
      {"/calibrate/coordinate/user", "nonsense", "not JSON"},
      // A value that is no number names its own pose, never a member of the
      // request before it.
      {"/calibrate/leftRightHand", "{\"left\":10,\"right\":\"x\"}", "right"},
      {"/calibrate/coordinate/user", "[[1,2,3,4],[1,\"x\",3,4]]", "pose 2 holds a value that is not a number"},
      // Every way a pose list is turned down names the pose and the member.
      {"/interface/trace", "{\"coordinate\":[1,2,3,4]}", "not a JSON array of poses"},
      {"/interface/trace", longList, "the list holds 256 poses; at most 255"},
      {"/interface/trace", "[1]", "pose 0: it is not a JSON object"},
      {"/interface/trace", "[{\"coordinate\":[1,2,3,4]},{\"tool\":1}]", "pose 1: member \"coordinate\" is missing"},
      {"/interface/trace", "[{\"coordinate\":[1,2,3]}]", "pose 0: member \"coordinate\" is not an array of 4"},
      {"/interface/trace", "[{\"coordinate\":{\"x\":1}}]", "pose 0: member \"coordinate\" is not an array of 4"},
      {"/interface/trace", "[{\"coordinate\":[1,2,3,\"4\"]}]", "pose 0: member \"coordinate\" holds a value"},
      {"/interface/trace", "[{\"coordinate\":[1,2,3,4],\"user\":\"u\"}]", "pose 0: member \"user\""},
      {"/interface/trace", "[{\"coordinate\":[1,2,3,4],\"tool\":true}]", "pose 0: member \"tool\""},
      {"/interface/dynamicBrake", "{\"dynamicBrake\":1}", "member \"dynamicBrake\" is not true or false"},
      {"/interface/dynamicBrake", "{\"dynamicBrake\":\"true\"}", "member \"dynamicBrake\" is not true or false"},
      {"/interface/dynamicBrake", "{}", "member \"dynamicBrake\" is missing"},
      {"/interface/dynamicBrake", "[true]", "not a JSON object"},
      {"/interface/jointBrake", "{\"jointBrake\":null}", "member \"jointBrake\" is not true or false"},
      {"/interface/ethernet", R"({"ip":"10.0.0.5","netmask":"255.255.255.0","gateway":"10.0.0.1"})",
       "member \"dhcp\" is missing"},
      {"/interface/ethernet", R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.255.255.0"})",
       "member \"gateway\" is missing"},
      {"/interface/ethernet", R"({"dhcp":"false","ip":"10.0.0.5","netmask":"255.255.255.0","gateway":"10.0.0.1"})",
       "member \"dhcp\" is not true or false"},
      {"/interface/ethernet", R"({"dhcp":false,"ip":"10.0.5","netmask":"255.255.255.0","gateway":"10.0.0.1"})",
       "member \"ip\" is not an address"},
      {"/interface/ethernet", R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.0.255.0","gateway":"10.0.0.1"})",
       "member \"netmask\" is not a netmask"},
      {"/interface/ethernet", R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.255.255.0","gateway":["10.0.0.1"]})",
       "member \"gateway\" is not an address"},
      {"/interface/ethernet", "[1]", "not a JSON object"},
      {"/interface/getDIMode", "{\"index\":\"5\"}", "member \"index\" is not an integer"},
      {"/interface/getDIMode", "{\"index\":5.5}", "member \"index\" is not an integer"},
      {"/interface/getDIMode", "{\"index\":64}", "member \"index\" is 64, outside 0-63"},
      {"/interface/getDIMode", "{\"index\":-1}", "member \"index\" is -1, outside 0-63"},
      {"/interface/getDIMode", "{}", "member \"index\" is missing"},
      {"/interface/setDIMode", "{\"index\":5,\"mode\":\"1\"}", "member \"mode\" is not an integer"},
  };
  // Started after the table is built; every case goes to the same running host.
  start();
  for (const Case& c : cases) {
    // Bodies are cut to 80 characters so the 256-pose list keeps the trace readable.
    SCOPED_TRACE(c.path + " " + c.body.substr(0, 80));
    const HttpReply r = post(c.path, c.body);
    // Without an answer the remaining checks would say nothing, so the case ends there.
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, 500);
    // The status line's reason phrase stays fixed; the explanation is only in the body.
    EXPECT_EQ(r.reason, "internal error");
    rapidjson::Document reply;
    // Parse errors are not checked here; the ASSERT below turns down any body that is not the
    // expected object.
    reply.Parse(r.body.c_str());
    // status must be a boolean and reason a string before GetBool and GetString are called on
    // them, hence an ASSERT.
    ASSERT_TRUE(reply.IsObject() && reply.HasMember("status") && reply["status"].IsBool() &&
                reply.HasMember("reason") && reply["reason"].IsString())
        << r.body;
    EXPECT_FALSE(reply["status"].GetBool());
    const std::string why = reply["reason"].GetString();
    // The fragment may sit anywhere in the reason, so the wording around it can vary.
    EXPECT_NE(why.find(c.reasonHas), std::string::npos) << why;
    // A reason is one line: no newline anywhere in it.
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
  stop();
}

}  // namespace ZELOR_TEST_UNIT
