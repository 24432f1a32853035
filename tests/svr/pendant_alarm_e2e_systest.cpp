// In an alarm the pendant's homing and moves are refused with their failure
// reply and the arm stays where it is; once the alarm is cleared they act.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/wait_for.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;

constexpr std::int64_t kModeAlarm = 9;
constexpr const char* kTrue = R"({"status":true})";
constexpr const char* kFalse = R"({"status":false})";

std::string moveJBody(const Four& joints) {
  char body[200];
  std::snprintf(body, sizeof body, R"({"value":"true","joint":[%.3f,%.3f,%.3f,%.3f]})", joints[0], joints[1],
                joints[2], joints[3]);
  return body;
}

class PendantAlarm : public WholeStack {};

TEST_F(PendantAlarm, HomingAndMovesAreRefusedInAnAlarmAndActOnceItIsCleared) {
  ASSERT_NO_FATAL_FAILURE(start("26.69,-60,-50,0"));
  std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  std::unique_ptr<Client> motion = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(control && motion);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  // A move out of reach raises the alarm; the pendant's stop puts the
  // controller in manual, where the pendant homes and moves.
  const std::string outOfReach = "MovJ(5000,5000,0,0)";
  ASSERT_EQ(ask(*motion, outOfReach), "0,{}," + outOfReach + ";");
  ASSERT_TRUE(waitFor([&] { return robotMode() == kModeAlarm; }, kEventDeadline)) << "mode " << robotMode();
  ASSERT_EQ(httpRequest(kDataPort, "POST", "/debugger/stop", "{}").status, 200);
  ASSERT_TRUE(atRest(15s));

  const Four at = feedback_->joints();
  const Four target{at[0] + 10, at[1] + 10, at[2], at[3]};
  EXPECT_EQ(httpRequest(kDataPort, "POST", "/calibrate/home", "{}").body, kFalse);
  EXPECT_EQ(httpRequest(kDataPort, "POST", "/calibrate/homeSingleAxis", R"({"axis":1})").body, kFalse);
  EXPECT_EQ(httpRequest(kDataPort, "POST", "/interface/moveJ", moveJBody(target)).body, kFalse);
  EXPECT_TRUE(staysFalse([&] { return !near(feedback_->joints(), at, 0.001); }, 2s, 20ms))
      << "the arm moved in the alarm: from " << text(at) << " to " << text(feedback_->joints());
  EXPECT_EQ(robotMode(), kModeAlarm);

  // Cleared: the same move runs.
  ASSERT_EQ(ask(*control, "ClearError()"), "0,{},ClearError();");
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  ASSERT_EQ(httpRequest(kDataPort, "POST", "/debugger/stop", "{}").status, 200);
  ASSERT_TRUE(waitFor([&] { return robotMode() != kModeAlarm; }, kEventDeadline)) << "mode " << robotMode();
  EXPECT_EQ(httpRequest(kDataPort, "POST", "/interface/moveJ", moveJBody(target)).body, kTrue);
  EXPECT_TRUE(waitFor([&] { return near(feedback_->joints(), target, 0.01); }, 20s))
      << "the move after the clear did not run: " << text(feedback_->joints());
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
