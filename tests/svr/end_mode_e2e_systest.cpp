// End() on the whole stack answers once the data server has taken the manual
// control type it sets: the pendant's status exchange read right after the
// answer says manual, as the data server's own checks (a reboot, the project
// files) then find it.
#include <string>

#include <json/json.h>

#include "tests/harness/parse_json.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using EndModeStack = WholeStack;

std::string autoManual() {
  const HttpReply reply = httpRequest(kDataPort, "GET", "/protocol/exchange", "", kEventMs);
  if (reply.status != 200) return "(status " + std::to_string(reply.status) + ")";
  return parseJson(reply.body)["autoManual"].asString();
}

TEST_F(EndModeStack, TheExchangeSaysManualRightAfterEndsAnswer) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  ASSERT_TRUE(control);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(ask(*control, "Begin()"), "0,{},Begin();");
    ASSERT_TRUE(waitFor([] { return autoManual() == "auto"; }, kEventDeadline)) << autoManual();
    ASSERT_EQ(ask(*control, "End()"), "0,{},End();");
    EXPECT_EQ(autoManual(), "manual");
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
