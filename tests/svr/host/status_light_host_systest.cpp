// The status-light thread in the PLC-runtime stand-in with the recording
// kernel: the light code in the host's record, the teach button on input 21,
// the external emergency-stop and safe-pause inputs and collision recovery,
// driven through the host's input image, the kernel's control file and the
// status memory.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "tests/clients/modbus_master.h"
#include "tests/harness/channel_watch.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

constexpr int kTeachButton = 20;
// Each of these follows within a pass or two of the thread; the deadline is
// for a sanitized stack on a machine loaded several times over.
constexpr auto kSoon = 10s;

// A written packet of `id` (control bit 0) whose parameters begin with `hex`.
bool isWrite(const rec::LoggedPacket& p, const std::string& hex) {
  return (p.ctrl & 1) != 0 && rec::hex(p.params).rfind(hex, 0) == 0;
}

class StatusLightHost : public RecordingHost {
 protected:
  std::int32_t light() { return std::atomic_ref<std::int32_t>(records().axesGroup.m_LightCode).load(); }
  bool lightBecomes(std::int32_t code) {
    return waitFor([&] { return light() == code; }, kSoon);
  }
  void setInput(int index, std::uint8_t value) { std::atomic_ref<std::uint8_t>(records().di[index]).store(value); }
  void setCollision(std::uint32_t mask) { storeRecord(records().axesGroup.m_CollisionWord, mask); }
  std::uint32_t collision() { return std::atomic_ref<std::uint32_t>(records().axesGroup.m_CollisionWord).load(); }
  std::uint32_t controlWord(int joint) {
    return std::atomic_ref<std::uint32_t>(records().axesGroup.m_Joints[joint].m_ControlWord).load();
  }
  static std::int32_t word(std::size_t offset) { return robotMap::instance().loadWord(offset); }
  static void setWord(std::size_t offset, std::int32_t value) { robotMap::instance().storeWord(offset, value); }
  bool wordBecomes(std::size_t offset, std::int32_t value) {
    return waitFor([&] { return word(offset) == value; }, kSoon);
  }

  // Returns once a whole light pass has run after the call. Each pass writes
  // the warning word once, after reading the inputs; of two passes seen
  // overwriting a mark in turn, the second began after the call.
  bool wholePassRuns() {
    constexpr std::int32_t kMark = 7;
    for (int round = 0; round < 2; ++round) {
      setWord(robot_map::kIsWarn, kMark);
      if (!waitFor([&] { return word(robot_map::kIsWarn) != kMark; }, kSoon)) return false;
    }
    return true;
  }

  // Where the log of `id` stands now.
  static std::size_t mark(int id) { return rec::loggedPackets(id).size(); }
  // Writes of `id` after `from` whose parameters begin with `hex`.
  static int writesSince(int id, std::size_t from, const std::string& hex) {
    const auto packets = rec::loggedPackets(id);
    int n = 0;
    for (std::size_t i = from; i < packets.size(); ++i) n += isWrite(packets[i], hex) ? 1 : 0;
    return n;
  }
  bool writeComes(int id, std::size_t from, const std::string& hex) {
    return waitFor([&] { return writesSince(id, from, hex) > 0; }, kSoon);
  }

  // Presses and releases the teach button, each seen by the thread.
  void clickTeachButton() {
    const int pressed = watch_.count("Key Pressed");
    const int released = watch_.count("tech buttom event");
    setInput(kTeachButton, 1);
    ASSERT_TRUE(watch_.waitFor("Key Pressed", kSoon, pressed + 1));
    setInput(kTeachButton, 0);
    ASSERT_TRUE(watch_.waitFor("tech buttom event", kSoon, released + 1));
  }

  // Reads channel 4 until it is empty (or a reading fails).
  static void drainChannel4() {
    for (int i = 0; i < 200; ++i) {
      const std::string line = runProcess({built::kRouterPeer, "read", "4"}).out;
      if (line.empty() || line == "empty\n") return;
    }
  }

  ProjectFiles files_;
  ChannelWatch watch_{kChannel15};
};

TEST_F(StatusLightHost, TheLightFollowsKernelAlarmsTheSwitchAndTheControlType) {
  // The enable state reads enabled: switch state 2 from the first duty.
  control("reply 41 r 00\nstop 1\n");
  start();
  EXPECT_TRUE(lightBecomes(16)) << light();
  ModbusMaster master;
  ASSERT_TRUE(master.connected());
  const auto autoInput = [&] {
    std::uint8_t bit = 0xFF;
    return modbus_read_input_bits(master.ctx(), 6, 1, &bit) == 1 ? bit : -1;
  };
  EXPECT_EQ(autoInput(), 0);

  struct Case {
    const char* name;
    std::string alarms;
    std::int32_t code;
  };
  const Case alarms[] = {
      {"kernel byte 8", "000000000000000001", 512},
      {"kernel byte 9", "00000000000000000080", 512},
      {"kernel byte 0", "01", 256},
      {"kernel byte 31", std::string(62, '0') + "04", 256},
      {"none", "00", 16},
  };
  for (const Case& c : alarms) {
    SCOPED_TRACE(c.name);
    control(std::string("reply 41 r 00\nstop 1\nalarms ") + c.alarms + "\n");
    EXPECT_TRUE(lightBecomes(c.code)) << light();
  }
  // In alarm the thread set the pause word and asked the auxiliary axis on
  // every pass; the kernel's echo of that query (first byte 23, non-zero)
  // asks for the axis's stop, an answer 0 does not.
  EXPECT_EQ(word(robot_map::kPauseCopy), 1);
  EXPECT_GT(writesSince(225, 0, "12"), 1);
  control("reply 41 r 00\nstop 1\nreply 225 r 00\nalarms 01\n");
  ASSERT_TRUE(lightBecomes(256));
  const std::size_t reads = rec::loggedPackets(225).size();
  ASSERT_TRUE(waitFor([&] { return rec::loggedPackets(225).size() > reads + 2; }, kSoon));
  const std::size_t from225 = mark(225);
  ASSERT_TRUE(waitFor([&] { return rec::loggedPackets(225).size() > from225 + 2; }, kSoon));
  EXPECT_EQ(writesSince(225, from225, "12"), 0);
  control("reply 41 r 00\nstop 1\n");
  ASSERT_TRUE(lightBecomes(16));

  // The control-type word, once it holds a control type, is taken.
  setWord(robot_map::kControlType, 1);
  EXPECT_TRUE(watch_.waitFor("statusData.controlType: 2 robotMap: 1 scriptStatus : 0", kSoon));
  EXPECT_TRUE(waitFor([&] { return autoInput() == 1; }, kSoon));
  EXPECT_TRUE(lightBecomes(16)) << "auto, stopped, no script";
  setWord(robot_map::kScriptStatus, 1);
  EXPECT_TRUE(lightBecomes(32)) << "auto with a running script";
  setWord(robot_map::kScriptStatus, 0);
  control("reply 41 r 00\nstop 0\n");
  EXPECT_TRUE(lightBecomes(32)) << "auto with the kernel moving";
  control("reply 41 r 00\nstop 1\n");
  EXPECT_TRUE(lightBecomes(16));
  setWord(robot_map::kControlType, 2);
  EXPECT_TRUE(waitFor([&] { return autoInput() == 0; }, kSoon));
  EXPECT_EQ(watch_.count("statusData.controlType:"), 2);

  // The kernel's enable-failed bit disables the switch once.
  const std::size_t from = mark(41);
  control("reply 41 r 00\nstop 1\nalarms " + std::string(26, '0') + "02\n");
  EXPECT_TRUE(watch_.waitFor("enable failed, disable algs status", kSoon));
  EXPECT_TRUE(writeComes(41, from, "01"));
  control("reply 41 r 00\nstop 1\n");
  EXPECT_TRUE(lightBecomes(1)) << "the switch state is 1 now";
  EXPECT_EQ(watch_.count("enable failed, disable algs status"), 1);
  EXPECT_EQ(writesSince(41, from, "01"), 1);
  stop();
}

TEST_F(StatusLightHost, TheTeachButtonTogglesDragTeachOnlyWhileTheRobotStands) {
  control("reply 41 r 00\nstop 0\n");
  start();
  ASSERT_TRUE(lightBecomes(16));

  // Moving: only the refusal.
  std::size_t from43 = mark(43);
  std::size_t from248 = mark(248);
  clickTeachButton();
  EXPECT_TRUE(watch_.waitFor("robot is moving, cannot enter tech mode", kSoon));
  EXPECT_TRUE(staysFalse([&] { return mark(43) > from43 || mark(248) > from248; }, 300ms));
  EXPECT_EQ(watch_.count("tech buttom event:"), 0);
  EXPECT_NE(word(robot_map::kDragMode), 1);

  // Stopped: drag teach on.
  control("reply 41 r 00\nstop 1\n");
  clickTeachButton();
  EXPECT_TRUE(watch_.waitFor("tech buttom event:drag enable", kSoon));
  EXPECT_TRUE(writeComes(43, from43, "00"));
  EXPECT_GT(mark(248), from248);
  EXPECT_TRUE(wordBecomes(robot_map::kDragMode, 1));
  EXPECT_TRUE(lightBecomes(2));

  // Again: drag teach off; the project's remote mode "tcp" hands over to auto.
  from43 = mark(43);
  const std::size_t from47 = mark(47);
  clickTeachButton();
  EXPECT_TRUE(watch_.waitFor("tech buttom event:drag disable", kSoon));
  EXPECT_TRUE(writeComes(43, from43, "01"));
  EXPECT_TRUE(writeComes(47, from47, "01"));
  EXPECT_TRUE(wordBecomes(robot_map::kDragMode, 2));
  EXPECT_EQ(word(robot_map::kControlType), 1);

  // Auto, stopped, no script: back to manual with drag teach on.
  from43 = mark(43);
  from248 = mark(248);
  clickTeachButton();
  EXPECT_TRUE(watch_.waitFor("tech buttom event:auto to drag enable", kSoon));
  EXPECT_TRUE(writeComes(47, from47, "02"));
  EXPECT_TRUE(writeComes(43, from43, "00"));
  EXPECT_GT(mark(248), from248);
  EXPECT_TRUE(wordBecomes(robot_map::kDragMode, 1));
  EXPECT_EQ(word(robot_map::kControlType), 2);

  // Auto with a collision: the button resumes the paused script.
  clickTeachButton();  // drag teach off, auto again
  ASSERT_TRUE(wordBecomes(robot_map::kControlType, 1));
  setWord(robot_map::kScriptStatus, 2);
  setWord(robot_map::kPauseCopy, 1);
  const int reacted = watch_.count("碰撞检测 Pause");
  setCollision(1);
  // The collision's own pause comes first: taken after the button's resume,
  // it would pause the resumed script again.
  ASSERT_TRUE(watch_.waitFor("碰撞检测 Pause", kSoon, reacted + 1));
  const std::size_t from240 = mark(240);
  const std::size_t from225 = mark(225);
  clickTeachButton();
  EXPECT_TRUE(watch_.waitFor("tech buttom event:Collision Resume", kSoon));
  EXPECT_EQ(collision(), 0u);
  EXPECT_GT(mark(240), from240);
  EXPECT_TRUE(writeComes(225, from225, "14"));
  EXPECT_EQ(word(robot_map::kScriptStatus), 1);
  EXPECT_EQ(word(robot_map::kPauseCopy), 0);
  EXPECT_EQ(watch_.count("luaState now is run"), 1);
  stop();
}

TEST_F(StatusLightHost, WithTheSwitchDisabledTheTeachButtonWorksTheBrakeBits) {
  control("reply 41 r 01\nstop 1\n");
  start();
  // Light 1 already before the first duty has read the switch state.
  ASSERT_TRUE(waitFor([&] { return parseJson(get("/protocol/exchange").body)["controlMode"] == "disable"; }, kSoon));
  ASSERT_EQ(light(), 1);
  const std::size_t from43 = mark(43);
  clickTeachButton();
  EXPECT_TRUE(watch_.waitFor("tech buttom event:breaker off", kSoon));
  EXPECT_TRUE(wordBecomes(robot_map::kDragMode, 1));
  for (int joint : {2, 3}) EXPECT_EQ(controlWord(joint) & 0x300u, 0x300u) << "joint " << joint + 1;
  for (int joint : {0, 1}) EXPECT_EQ(controlWord(joint) & 0x300u, 0u) << "joint " << joint + 1;

  clickTeachButton();
  EXPECT_TRUE(watch_.waitFor("tech buttom event:braker on", kSoon));
  EXPECT_TRUE(wordBecomes(robot_map::kDragMode, 2));
  for (int joint : {2, 3}) EXPECT_EQ(controlWord(joint) & 0x100u, 0u) << "joint " << joint + 1;
  EXPECT_EQ(mark(43), from43) << "no drag-teach packet with the switch disabled";
  stop();
}

TEST_F(StatusLightHost, ALowEStopInputStopsOnEveryPassAndANumberOutside1To64IsNoInput) {
  // Input 3 is E-stop 1; 99 for E-stop 2 is not an input at all.
  files_.write("settings/function/extEStop.json",
               R"({"in": {"userStop1": 3, "safeStop1": 0, "userStop2": 99, "safeStop2": 0}})");
  start();
  setInput(2, 1);
  const std::size_t from29 = mark(29);
  EXPECT_TRUE(writeComes(29, from29, "00"));
  drainChannel4();
  const int before = watch_.count("user1 emerency stop!");
  const std::size_t from41 = mark(41);
  const std::size_t from248 = mark(248);
  const std::size_t from225 = mark(225);
  const std::size_t from29low = mark(29);

  setInput(2, 0);
  EXPECT_TRUE(watch_.waitFor("user1 emerency stop!", kSoon, before + 3)) << "repeated on each pass";
  EXPECT_TRUE(writeComes(41, from41, "01"));
  EXPECT_TRUE(writeComes(29, from29low, "01"));
  EXPECT_GT(mark(248), from248);
  EXPECT_TRUE(writeComes(225, from225, "12"));
  EXPECT_TRUE(waitFor([] { return runProcess({built::kRouterPeer, "read", "4"}).out == "00 02 00 02\n"; }, kSoon));
  EXPECT_EQ(watch_.count("user3 emerency stop!"), 0);
  EXPECT_EQ(watch_.count("user2 emerency stop!"), 0);

  setInput(2, 1);
  const std::size_t fromHigh = mark(29);
  EXPECT_TRUE(writeComes(29, fromHigh, "00"));
  const int low = watch_.count("user1 emerency stop!");
  EXPECT_TRUE(staysFalse([&] { return watch_.count("user1 emerency stop!") > low + 1; }, 300ms));
  EXPECT_EQ(watch_.count("userStop2 input number 99"), 1) << "logged once";
  stop();
}

// A low external stop input is a stop like the others: the pendant's enable
// is refused with its name, and neither it nor a safe-pause input takes a
// simulated level.
TEST_F(StatusLightHost, ALowEStopInputRefusesTheEnableAndItsSimulation) {
  files_.write("settings/function/extEStop.json",
               R"({"in": {"userStop1": 3, "safeStop1": 4, "userStop2": 0, "safeStop2": 0}})");
  start();
  setInput(3, 1);
  setInput(2, 0);
  ASSERT_TRUE(watch_.waitFor("user1 emerency stop!", kSoon));
  ASSERT_TRUE(wordBecomes(robot_map::kEmergencyHeld, 1));

  const HttpReply enable = post("/settings/controlMode", R"({"controlMode":"enable"})");
  EXPECT_EQ(enable.body, R"({"status":"false","reason":"an external emergency-stop input is low"})");

  for (const char* body : {R"({"index":2,"mode":1})", R"({"index":3,"mode":1})", R"({"index":2,"value":1})"}) {
    const std::string route = std::string(body).find("mode") != std::string::npos ? "/interface/setDIMode"
                                                                                   : "/interface/setDIValue";
    const HttpReply simulated = post(route, body);
    EXPECT_NE(simulated.body.find(R"("status":"false")"), std::string::npos) << route << body << ": " << simulated.body;
    EXPECT_NE(simulated.body.find("stop or safety input"), std::string::npos) << route << body << ": " << simulated.body;
  }
  EXPECT_EQ(post("/interface/setDIMode", R"({"index":5,"mode":1})").body, R"({"status":"true"})");
  EXPECT_EQ(post("/interface/setDIMode", R"({"index":2,"mode":0})").body, R"({"status":"true"})")
      << "turning a simulation off is taken";

  setInput(2, 1);
  EXPECT_TRUE(wordBecomes(robot_map::kEmergencyHeld, 0));
  stop();
}

TEST_F(StatusLightHost, ALowSafePauseInputPausesTheRunningScriptAndHighResumesIt) {
  files_.write("settings/function/extEStop.json",
               R"({"in": {"userStop1": 0, "safeStop1": 4, "userStop2": 0, "safeStop2": 0}})");
  start();
  setInput(3, 1);
  ASSERT_TRUE(wordBecomes(robot_map::kSafeRun, 1));
  EXPECT_EQ(word(robot_map::kSafeSuspend), 0);
  setWord(robot_map::kScriptStatus, 1);

  const std::size_t from241 = mark(241);
  setInput(3, 0);
  EXPECT_TRUE(wordBecomes(robot_map::kSafeSuspend, 1));
  EXPECT_EQ(word(robot_map::kSafeRun), 0);
  EXPECT_TRUE(waitFor([&] { return mark(241) > from241; }, kSoon));
  EXPECT_TRUE(wordBecomes(robot_map::kScriptStatus, 2));

  const std::size_t from240 = mark(240);
  setInput(3, 1);
  EXPECT_TRUE(wordBecomes(robot_map::kSafeSuspend, 0));
  EXPECT_EQ(word(robot_map::kSafeRun), 1);
  EXPECT_TRUE(waitFor([&] { return mark(240) > from240; }, kSoon));
  EXPECT_TRUE(wordBecomes(robot_map::kScriptStatus, 1));
  // Once resumed, a high input sends nothing more.
  EXPECT_TRUE(staysFalse([&] { return mark(240) > from240 + 1 || mark(241) > from241 + 1; }, 300ms));
  stop();
}

TEST_F(StatusLightHost, ACollisionWithoutReactionRecoversByItselfAfterAboutFiveSeconds) {
  files_.write("settings/function/collisionDect.json",
               R"({"value": false, "mode": 0, "level": 0, "resumeType": 1, "stopType": 0})");
  // The collision state on output 5.
  files_.write("settings/function/ioctrl.json",
               R"({"in": {"clear_alarm": 11, "continue": 12, "pause_pin": 13, "stop_pin": 14, "start_pin": 15,
                   "emergencystop": 16},
                   "out": {"readystatus": 13, "pausestatus": 14, "alarmstatus": 15, "runstatus": 16,
                   "collisionStatus": 5}})");
  control("reply 41 r 00\nstop 1\n");
  start();
  ASSERT_TRUE(lightBecomes(16));
  const auto output5 = [&] { return std::atomic_ref<std::uint8_t>(records().dout[4]).load(); };
  EXPECT_EQ(output5(), 0);

  const std::size_t from240 = mark(240);
  const std::size_t from225 = mark(225);
  setCollision(1);
  EXPECT_TRUE(lightBecomes(512));
  EXPECT_TRUE(wordBecomes(robot_map::kIsWarn, 1));
  EXPECT_TRUE(waitFor([&] { return output5() == 1; }, kSoon));
  // About 250 passes of at least 20 ms.
  EXPECT_TRUE(staysFalse([&] { return watch_.count("5s recover") > 0; }, 4s));
  EXPECT_TRUE(watch_.waitFor("5s recover！！！！", 20s));
  EXPECT_TRUE(waitFor([&] { return collision() == 0u; }, kSoon));
  EXPECT_GT(mark(240), from240);
  EXPECT_TRUE(writeComes(225, from225, "14"));
  EXPECT_TRUE(lightBecomes(16));
  EXPECT_TRUE(wordBecomes(robot_map::kIsWarn, 0));
  EXPECT_TRUE(waitFor([&] { return output5() == 0; }, kSoon));
  EXPECT_EQ(watch_.count("5s recover"), 1);
  stop();
}

TEST_F(StatusLightHost, TheContinueInputResumesAfterACollision) {
  files_.write("settings/function/collisionDect.json",
               R"({"value": false, "mode": 0, "level": 0, "resumeType": 2, "stopType": 0})");
  // The continue input acts only while the pendant is in control.
  selectPendantMode(files_);
  start();
  // The project's continue input is 12.
  setInput(11, 0);
  const std::size_t from240 = mark(240);
  // Rising without a collision: nothing.
  setInput(11, 1);
  EXPECT_TRUE(staysFalse([&] { return watch_.count("check continue pin!!") > 0; }, 300ms));
  // The edge is taken from the level a pass saw last: a pass sees the low
  // level before the collision comes.
  setInput(11, 0);
  ASSERT_TRUE(wholePassRuns());
  setCollision(1);
  ASSERT_TRUE(lightBecomes(512));
  setInput(11, 1);
  EXPECT_TRUE(watch_.waitFor("check continue pin!!", kSoon));
  EXPECT_TRUE(waitFor([&] { return collision() == 0u; }, kSoon));
  EXPECT_GT(mark(240), from240);
  EXPECT_EQ(watch_.count("check continue pin!!"), 1);
  stop();
}

}  // namespace ZELOR_TEST_UNIT
