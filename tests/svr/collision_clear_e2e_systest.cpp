// A collision cleared on the whole stack, at every collision level: the
// drives' torque jumps during a move (written into the host's record, as the
// drives would report it) and falls back; after ClearCollision(), the
// pendant's resetCollision and ClearError(), the clear answers once the
// alarm is no longer listed and the robot takes moves again.
#include <fstream>
#include <string>

#include "tests/svr/support/host_observers.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr key_t kHostKey = 0x5A30;
constexpr double kCollisionTorque = 1e6;
constexpr const char* kCollisionAlarm = "12294";

class CollisionClear : public WholeStack, public ::testing::WithParamInterface<int> {
 protected:
  static bool setTorque(double torque) {
    return changeHostRecords(kHostKey, [&](zelor::sim::PlcHostRecords& r) {
      for (AxesGroupJoint& joint : r.axesGroup.m_Joints) std::atomic_ref<double>(joint.m_ActTorque).store(torque);
    });
  }
};

TEST_P(CollisionClear, TheClearAnswersOnceNothingIsListedAndMovesRun) {
  const int level = GetParam();
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  std::unique_ptr<Client> control = acceptedClient(29999, kEventDeadline);
  std::unique_ptr<Client> motion = acceptedClient(30003, kEventDeadline);
  ASSERT_TRUE(control && motion);
  ASSERT_EQ(ask(*control, "EnableRobot()"), "0,{},EnableRobot();");
  // Detection on, with the stop reaction that lists the collision alarm.
  {
    std::ofstream(std::string(zelor::paths::kProjectDir) + "/settings/function/collisionDect.json")
        << R"({"value": true, "mode": 0, "level": )" << level << R"(, "resumeType": 0, "stopType": 1})";
    const HttpReply on = httpRequest(kDataPort, "POST", "/settings/function/collisionDect", "{}", kEventMs);
    ASSERT_EQ(on.status, 200) << on.body;
  }
  const std::string setLevel = "SetCollisionLevel(" + std::to_string(level) + ")";
  ASSERT_EQ(ask(*control, setLevel), "0,{}," + setLevel + ";");
  ASSERT_EQ(ask(*motion, "Sync()"), "0,{},Sync();");

  const Four start = feedback_->joints();
  const std::string out = "JointMovJ(60,120,-150,90)";
  ASSERT_EQ(ask(*motion, out), "0,{}," + out + ";");
  ASSERT_TRUE(waitFor([&] { return !near(feedback_->joints(), start, 1.0); }, kEventDeadline)) << "no move";
  ASSERT_TRUE(setTorque(kCollisionTorque));
  // The port serves one client at a time: asked on the held connection.
  const auto errors = [&] { return ask(*control, "GetErrorID()"); };
  ASSERT_TRUE(waitFor([&] { return errors().find(kCollisionAlarm) != std::string::npos; }, kEventDeadline))
      << errors() << " mode " << robotMode();
  ASSERT_TRUE(setTorque(0.0));
  ASSERT_TRUE(atRest(kEventDeadline));

  ask(*control, "ClearCollision()");
  const HttpReply reset = httpRequest(kDataPort, "POST", "/interface/resetCollision", "{}", kEventMs);
  ASSERT_EQ(reset.status, 200) << reset.body;
  // The collision's cause is gone: the clear clears it.
  ASSERT_EQ(ask(*control, "ClearError()"), "0,{},ClearError();");
  const std::string ids = errors();
  EXPECT_EQ(ids.find(kCollisionAlarm), std::string::npos) << "cleared, yet listed: " << ids;
  EXPECT_EQ(ask(*control, "RobotMode()"), "0,{5},RobotMode();") << ids;
  const std::string back = "JointMovJ(0,90,-50,0)";
  EXPECT_EQ(ask(*motion, back), "0,{}," + back + ";");
  EXPECT_EQ(ask(*motion, "Sync()"), "0,{},Sync();") << errors();
}

INSTANTIATE_TEST_SUITE_P(Levels, CollisionClear, ::testing::Values(1, 3, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Level" + std::to_string(info.param);
                         });

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
