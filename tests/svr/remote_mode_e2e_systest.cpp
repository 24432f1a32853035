// The remote-control mode chosen on the data port takes hold with the one
// request that posts it: the text ports refuse every command outside mode
// "tcp" and serve them again in it, without a second post or a restart.
#include <string>

#include "tests/clients/http_client.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr const char* kStartJoints = "0,-90,-50,0";
constexpr const char* kRefusedReply = "-1,{},RobotMode();";

class RemoteMode : public WholeStack {
 protected:
  static HttpReply postMode(const char* mode) { return postRemoteMode(mode); }
  static std::string robotMode(int port) { return command(port, "RobotMode()", kRefusedReply, kEventDeadline); }
};

TEST_F(RemoteMode, OnePostSwitchesTheTextPortsOffAndOn) {
  ASSERT_NO_FATAL_FAILURE(start(kStartJoints));
  for (int port : {29999, 30003}) {
    ASSERT_EQ(robotMode(port).rfind("0,{", 0), 0u) << port << ": the default project's mode is tcp";
  }

  const struct {
    const char* mode;
    bool served;
  } steps[] = {{"tp", false}, {"tcp", true}, {"io", false}, {"modbus", false}, {"tcp", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string("mode ") + step.mode);
    const HttpReply r = postMode(step.mode);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.body, "{\"status\":true}");
    // The answer came after the mode was applied: the very next command sees it.
    for (int port : {29999, 30003}) {
      const std::string reply = robotMode(port);
      if (step.served) {
        EXPECT_EQ(reply.rfind("0,{", 0), 0u) << port << ": " << reply;
      } else {
        EXPECT_EQ(reply, kRefusedReply) << port;
      }
    }
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
