// A route that cannot use its body answers 500 with a reason that names what
// was wrong: never the generic one, never a member it did not need. Against
// the real data server with the recording kernel.
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace zelor::test;

// The fixture adds nothing of its own: start, stop, post and get all come from RecordingHost,
// which runs the real data server against the recording kernel.
class RouteReasons : public RecordingHost {};

TEST_F(RouteReasons, ARefusedBodyNamesWhatWasWrong) {
  struct Case {
    const char* path;
    const char* body;
    const char* reason;
  };
  // Builds "[[1,2,3],[1,2,3],...]" with twelve points; the first point takes no leading comma.
  // Twelve is a valid array but not one of the sizes the calibration accepts.
  const std::string twelvePoints = [] {
    std::string points = "[";
    for (int i = 0; i < 12; ++i) points += std::string(i == 0 ? "" : ",") + "[1,2,3]";
    return points + "]";
  }();
  // Both members hold the same twelve points, so the counts agree with each other. The refusal can
  // only come from the size, and the reason must quote both counts.
  const std::string twelve = "{\"imagePoints\":" + twelvePoints + ",\"robotPoints\":" + twelvePoints + "}";
  // Each case is a route, a body it cannot use and the exact reason expected. For example, a
  // 2-element coordinate fails the "at least 4" rule, and a 34-byte ssid fails the 1 to 32 byte
  // rule.
  const Case cases[] = {
      {"/interface/ForwardCal", "{\"joint\":[0,-90,-50,0]}", "member \"joint\" is not an array of 6 numbers"},
      {"/interface/ForwardCal", "{\"joint\":\"x\"}", "member \"joint\" is not an array of 6 numbers"},
      {"/interface/InverseCal", "{\"coordinate\":[250,50]}", "member \"coordinate\" is not an array of at least 4 numbers"},
      {"/interface/InverseCal", "{\"coordinate\":[250,50,0,0],\"useJointNear\":true,\"jointNear\":5}",
       "member \"jointNear\" is not an array of at least 4 numbers"},
      {"/calibrate/coordinate/user", "{}", "the request body is not an array of two poses"},
      {"/calibrate/coordinate/user", "[[250,50,0,0]]", "the request body is not an array of two poses"},
      {"/calibrate/coordinate/tool", "[[250,50,0,0],[1]]", "pose 2 is not an array of at least 4 numbers"},
      {"/panel/emergencyStop", "{\"value\":\"x\"}", "member \"value\" is not true or false"},
      {"/process/vision/calib", twelve.c_str(),
       "members \"imagePoints\" and \"robotPoints\" hold 12 and 12 points, not both 9, 16 or 25"},
      {"/process/vision/calib", "{\"imagePoints\":1,\"robotPoints\":[]}",
       "members \"imagePoints\" and \"robotPoints\" are not both arrays"},
      {"/process/vision/verify", "{\"imagePoint\":[1,2]}", "member \"imagePoint\" is not an array of 3 numbers"},
      {"/process/vision/other", "{}", "no route /process/vision/other: the sub-paths are params, calib and verify"},
      {"/process/pallet/other", "{}", "no route /process/pallet/other: the sub-path is matrixParams"},
      {"/process/flyPhoto/latchPos", "{\"jointAngle\":\"x\"}", "member \"jointAngle\" is not an array of numbers"},
      {"/project/teachFileDelete", "{\"file\":5}", "member \"file\" is not a text"},
      {"/project/teachFileUpdate", "{\"file\":[]}", "member \"file\" is not a text"},
      {"/interface/setAP", "{\"ssid\":5}", "member \"ssid\" is not a text"},
      // A refused value is named, not an optional member left out beside it.
      {"/interface/setAP", "{\"ssid\":\"abcdefghijklmnopqrstuvwxyz0123456\"}",
       "member \"ssid\" is not 1 to 32 bytes without control characters or backslashes"},
      {"/interface/setAP", "{\"passwd\":\"short\"}",
       "member \"passwd\" is not 8 to 63 bytes without control characters or backslashes"},
      {"/settings/function/postureCalc", "{\"mode\":2,\"rawData\":[1,2,3]}",
       "member \"rawData\" is not an array of 4 numbers"},
      {"/settings/systemTime", "{\"date\":5}", "member \"date\" is not a text"},
      {"/settings/autoIdentify", "{\"value\":\"x\",\"name\":\"run\"}", "member \"value\" is not true or false"},
      {"/settings/autoIdentify", "{\"value\":true}", "member \"name\" is missing"},
      {"/settings/autoIdentify", "{\"value\":true,\"name\":\"a/b\"}", "member \"name\" is not a file name (one path segment)"},
  };
  // The server is started once, and every case runs against that same instance.
  start();
  for (const Case& c : cases) {
    const HttpReply r = post(c.path, c.body);
    EXPECT_EQ(r.status, 500) << c.path << " " << c.body << ": " << r.body;
    // Parsed with rapidjson so the reason can be read exactly. The ASSERT stops the test at the
    // first reply that is not an object with a text "reason", since the line after it would index
    // a missing member.
    rapidjson::Document reply;
    reply.Parse(r.body.c_str());
    ASSERT_TRUE(reply.IsObject() && reply.HasMember("reason") && reply["reason"].IsString())
        << c.path << " " << c.body << ": " << r.body;
    // The reason is compared whole, so a generic reason or one naming an extra member fails the
    // case.
    EXPECT_EQ(std::string(reply["reason"].GetString()), c.reason) << c.path << " " << c.body;
  }
  stop();
}

// A POST-only route answers another method with its own text, as it is.
TEST_F(RouteReasons, PostOnlyRoutesAnswerOtherMethodsWithTheirText) {
  start();
  // Each route listed accepts only POST, and each is asked with GET.
  for (const char* path : {"/interface/outputs", "/interface/extendIO", "/interface/hardware", "/interface/clearAlarms",
                           "/interface/jogMode", "/interface/coordinate", "/interface/toolCoordinate",
                           "/interface/userCoordinate"}) {
    const HttpReply r = get(path);
    EXPECT_EQ(r.status, 500) << path;
    // The body is compared byte for byte as the server sends it, leading space included.
    EXPECT_EQ(r.body, " not support methord! only support post!") << path;
  }
  // The server is stopped at the end of the test.
  stop();
}

}  // namespace ZELOR_TEST_UNIT
