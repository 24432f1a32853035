// Real routes of the data server turning down bad bodies: the status stays
// the route's, and the body says why in one line.
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace zelor::test;

class RouteFailureReason : public RecordingHost {};

TEST_F(RouteFailureReason, BadBodiesAreAnsweredWithAReason) {
  struct Case {
    const char* path;
    const char* body;
    const char* reasonHas;
  };
  // Each case posts a bad body to one route; `reasonHas` is a substring the reason must hold, e.g.
  // `{"left":10}` lacks `right`, so the reason must name "right".
  const Case cases[] = {
      {"/calibrate/leftRightHand", "nonsense", "not JSON"},
      {"/calibrate/leftRightHand", "", "no body"},
      {"/calibrate/leftRightHand", "{\"left\":10}", "right"},
      {"/calibrate/leftRightHand", "{\"left\":10,\"right\":\"x\"}", "right"},
      {"/settings/playback/auxJoint", "{x", "json parse failed"},
      {"/process/flyPhoto/latchPos", "{\"x\":1}", "jointAngle"},
      {"/calibrate/coordinate/user", "nonsense", "not JSON"},
  };
  // The host is started once, and every case runs against that same process.
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    const HttpReply r = post(c.path, c.body);
    ASSERT_TRUE(r.answered);
    // Each case must get 500 with the reason phrase "internal error", while the JSON body carries
    // the specific cause.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.reason, "internal error");
    rapidjson::Document reply;
    reply.Parse(r.body.c_str());
    // An ASSERT failure returns from the test body, so the remaining cases are skipped rather than
    // reported.
    ASSERT_TRUE(reply.IsObject() && reply.HasMember("status") && reply["status"].IsBool() &&
                reply.HasMember("reason") && reply["reason"].IsString())
        << r.body;
    EXPECT_FALSE(reply["status"].GetBool());
    const std::string why = reply["reason"].GetString();
    EXPECT_NE(why.find(c.reasonHas), std::string::npos) << why;
    // The reason must be a single line, with no newline at all.
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
  stop();
}

}  // namespace ZELOR_TEST_UNIT
