// calibrate/*, interface/*Coordinate, the kinematics routes and
// process/flyPhoto against the real data server with the recording kernel:
// the packets each request sends and the replies.
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_records.h"
#include "tests/svr/support/mode_refusals.h"
#include "tests/svr/support/recording_host.h"
#include "tests/harness/wait_for.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

// Replies compared verbatim below: plain success, failure, the refusal a GET gets, and the answer
// of the interface coordinate routes.
constexpr const char* kTrue = "{\"status\":true}";
constexpr const char* kFalse = "{\"status\":false}";
constexpr const char* kRefused = "{\"status\":\"refused\"}";
constexpr const char* kValueTrue = "{\"value\":true}";

// Entry i holds (10 i + 1, 10 i + 2, 10 i + 3, 10 i + 4); the mask's bits are
// the enabled entries.
std::string frames(int enabledMask) {
  // Example: mask 0b0110 enables entries 1 and 2, and entry 2 carries params 21, 22, 23, 24, 0, 0;
  // the packet checks later expect exactly these numbers.
  std::string text = "[";
  for (int i = 0; i < 10; ++i) {
    // A comma goes before every entry but the first, so the text is a JSON array of ten objects.
    text += std::string(i > 0 ? "," : "") + "{\"enable\":" + (((enabledMask >> i) & 1) ? "true" : "false") +
            ",\"params\":[" + std::to_string(10 * i + 1) + "," + std::to_string(10 * i + 2) + "," +
            std::to_string(10 * i + 3) + "," + std::to_string(10 * i + 4) + ",0,0]}";
  }
  return text + "]";
}

// Reads count floats packed 4 bytes apart, starting at the given byte offset of the packet's
// params.
std::vector<float> floatsAt(const rec::LoggedPacket& p, std::size_t offset, int count) {
  std::vector<float> out;
  for (int i = 0; i < count; ++i) out.push_back(paramAt<float>(p, offset + 4 * i));
  return out;
}

// Collects each element of a JSON array as a double, in order, for comparison with expected
// vectors.
std::vector<double> numbers(const Json::Value& array) {
  std::vector<double> out;
  for (const Json::Value& v : array) out.push_back(v.asDouble());
  return out;
}

class CalibrationRoutes : public RecordingHost {
 protected:
  // The frame tables and the config with current user 0 and tool 0 are written after the base
  // SetUp, so they are in place before any test calls start().
  void SetUp() override {
    RecordingHost::SetUp();
    files_.write("settings/coordinate/tool.json", frames(0b0110));  // tools 1, 2
    files_.write("settings/coordinate/user.json", frames(0b1101));  // users 0, 2, 3
    files_.write("settings/quillon/config.json", "{\"coordinate\": {\"user\": 0, \"tool\": 0}}");
  }
  // mark() and since() work as a pair: mark takes the count of packets logged so far, and since
  // returns only later packets with the given id, so each check sees just what one step sent.
  std::size_t mark() { return rec::loggedPackets().size(); }
  std::vector<rec::LoggedPacket> since(std::size_t from, int id) {
    std::vector<rec::LoggedPacket> out;
    const auto all = rec::loggedPackets();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].id == id) out.push_back(all[i]);
    }
    return out;
  }
  // The monitor line is counted before the auto-mode word is stored, then polled until the count
  // grows, so the test goes on only once the server has noticed the change.
  void toAuto() {
    const std::string line = "monitor: controlType change to auto";
    const int before = countLines(line);
    storeRecord(records().axesGroup.m_AutoMode, 2);
    ASSERT_TRUE(pollUntil([&] { return countLines(line) > before; }, kEventDeadline));
  }
  // Reads the status exchange reply as JSON, for the checks of tool, coordinate and drag mode.
  Json::Value exchange() { return parseJson(get("/protocol/exchange").body); }

  ProjectFiles files_;
};

// Axis n maps to bit n-1 of the homing mask, so axis 3 gives 0x04 and axis 5 gives 0x10; no axis,
// or /calibrate/home whatever axis it gets, gives 31, all five bits; axes 6, 0, a string, 2.5 and
// INT_MIN are answered false with no packet 31.
TEST_F(CalibrationRoutes, HomingNeedsTheEnabledSwitchAndAnAxisOfTheArm) {
  start();
  countLines("");
  // The switch state is not known yet.
  std::size_t from = mark();
  EXPECT_EQ(post("/calibrate/home", "{}").body, kRefusedNotEnabled);
  EXPECT_TRUE(since(from, 31).empty());

  enableManual();
  struct Case {
    std::string route;
    std::string body;
    int mask;  // -1: refused, nothing sent
  };
  const Case cases[] = {
      {"/calibrate/homeSingleAxis", "{\"axis\":3}", 0x04},
      {"/calibrate/homeSingleAxis", "{\"axis\":1}", 0x01},
      {"/calibrate/homeSingleAxis", "{\"axis\":5}", 0x10},
      {"/calibrate/homeSingleAxis", "{}", 31},
      {"/calibrate/home", "{\"axis\":3}", 31},
      {"/calibrate/homeSingleAxis", "{\"axis\":6}", -1},
      {"/calibrate/homeSingleAxis", "{\"axis\":0}", -1},
      {"/calibrate/homeSingleAxis", "{\"axis\":\"x\"}", -1},
      {"/calibrate/homeSingleAxis", "{\"axis\":2.5}", -1},
      {"/calibrate/homeSingleAxis", "{\"axis\":-2147483648}", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.body);
    from = mark();
    EXPECT_EQ(post(c.route, c.body).body, c.mask >= 0 ? kTrue : kFalse);
    countLines("");  // the channel's queue holds few lines
    const auto sent = since(from, 31);
    if (c.mask < 0) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // The homing packet carries the mask as its only parameter byte.
    EXPECT_EQ(sent[0].params, std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.mask)});
    // The control byte's bit of value 2 must be clear on every homing packet.
    EXPECT_EQ(sent[0].ctrl & 2, 0);
  }
  // A body that is not JSON gives 500, while a GET on either homing route gets the refused status.
  EXPECT_EQ(post("/calibrate/home", "{broken").status, 500);
  EXPECT_EQ(get("/calibrate/home").body, kRefused);
  EXPECT_EQ(get("/calibrate/homeAuxJoint").body, kRefused);

  from = mark();
  // Auxiliary homing sends one packet 225 whose first parameter word is 5.
  EXPECT_EQ(post("/calibrate/homeAuxJoint", "").body, kTrue);
  auto aux = since(from, 225);
  ASSERT_EQ(aux.size(), 1u);
  EXPECT_EQ(paramAt<std::uint32_t>(aux[0], 0), 5u);

  // The switch released: nothing homes.
  countLines("");
  // Dropping the enable state makes the monitor log the switch change, and the test waits for that
  // line before checking refusals.
  storeRecord(records().axesGroup.m_EnableState, 0);
  ASSERT_TRUE(waitForLine("monitor: three position switch change to disable", kEventDeadline));
  // The log copy can lag the monitor on a loaded machine: the refusal itself
  // is waited for, then nothing more may be sent.
  ASSERT_TRUE(zelor::test::waitFor(
      [&] { return post("/calibrate/homeSingleAxis", "{\"axis\":3}").body == kRefusedNotEnabled; }, kEventDeadline,
      100ms));
  // From here all three homing routes must be refused, and no packet 31 or 225 may follow.
  from = mark();
  EXPECT_EQ(post("/calibrate/homeSingleAxis", "{\"axis\":3}").body, kRefusedNotEnabled);
  EXPECT_EQ(post("/calibrate/home", "{}").body, kRefusedNotEnabled);
  EXPECT_EQ(post("/calibrate/homeAuxJoint", "").body, kRefusedNotEnabled);
  EXPECT_TRUE(since(from, 31).empty());
  EXPECT_TRUE(since(from, 225).empty());
  stop();
}

// With drag teaching on, homing first sends packet 43 with parameter 1, then packet 31 with axis
// 2's mask 2; the reply takes at least a second, and afterwards the drag-mode word is 2 and the
// exchange reports drag mode disable.
TEST_F(CalibrationRoutes, HomingLeavesDragTeachingFirst) {
  start();
  enableManual();
  EXPECT_EQ(post("/panel/dragTeach", "{\"value\":\"true\"}").body, kTrue);
  EXPECT_EQ(robotMap::instance().loadWord(robot_map::kDragMode), 1);
  const std::size_t from = mark();
  const auto began = std::chrono::steady_clock::now();
  // kEventMs is passed as the wait because this reply comes only after the drag exit, which the
  // next check expects to take a second or more.
  EXPECT_EQ(post("/calibrate/homeSingleAxis", "{\"axis\":2}", kEventMs).body, kTrue);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1s);
  std::vector<std::string> trail;
  // Only ids 43 and 31 are kept from the trail, so their relative order can be compared exactly.
  for (const std::string& id : packetTrail(from)) {
    if (id == "43" || id == "31") trail.push_back(id);
  }
  EXPECT_EQ(trail, (std::vector<std::string>{"43", "31"}));
  EXPECT_EQ(since(from, 43).at(0).params, std::vector<std::uint8_t>{1});
  EXPECT_EQ(since(from, 31).at(0).params, std::vector<std::uint8_t>{2});
  EXPECT_EQ(robotMap::instance().loadWord(robot_map::kDragMode), 2);
  EXPECT_EQ(exchange()["dragMode"], "disable");
  stop();
}

// Worked cases: tool poses (0,0,0,0) and (100,0,0,180) give the frame (50,0,0,0) with result true;
// two poses with the same angle 30 give false and an all-zero frame; user poses (10,20,5) and
// (10,120,5) give the first point as origin and angle 90, and the fifth value 99 is ignored.
TEST_F(CalibrationRoutes, FrameCalibrationFromTwoPoints) {
  start();
  struct Case {
    std::string kind;
    std::string body;
    bool result;
    std::vector<double> frame;
  };
  const Case cases[] = {
      {"tool", "[[0,0,0,0],[100,0,0,180]]", true, {50, 0, 0, 0}},
      {"tool", "[[0,0,0,30],[10,10,0,30]]", false, {0, 0, 0, 0}},
      {"user", "[[10,20,5,0,99],[10,120,5,0]]", true, {10, 20, 5, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.body);
    const HttpReply r = post("/calibrate/coordinate/" + c.kind, c.body);
    countLines("");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\n"), std::string::npos) << r.body;  // the styled writer's layout
    const Json::Value reply = parseJson(r.body);
    EXPECT_EQ(reply["result"].asBool(), c.result) << r.body;
    const std::vector<double> frame = numbers(reply["coordinate"]);
    ASSERT_EQ(frame.size(), 4u) << r.body;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(frame[i], c.frame[i], 1e-4) << i;
  }
  // Exactly one result:1 line is expected, matching the single tool case whose result is true.
  EXPECT_EQ(countLines("Calibrate tool coord result:1"), 1);

  struct Refused {
    std::string body;
    std::string reason;
  };
  // A pose's value that is no number is named by its pose, whatever member
  // an earlier request looked up.
  const Refused refused[] = {
      {"[[0,0,0,0]]", "the request body is not an array of two poses"},
      {"[[0,0,0],[1,1,1,1]]", "pose 1 is not an array of at least 4 numbers"},
      {"[[0,0,0,\"a\"],[1,1,1,1]]", "pose 1 holds a value that is not a number"},
      {"[[0,0,0,0],[1,null,1,1]]", "pose 2 holds a value that is not a number"},
      {"{\"a\":[[0,0,0,0],[1,1,1,1]]}", "the request body is not an array of two poses"},
      {"[[0,0,0,0],5]", "pose 2 is not an array of at least 4 numbers"},
      {"nonsense", "the request body is not JSON (error at byte 1)"},
  };
  // This request fails on member "right" just before the table runs, so each reason below must
  // come from its own request.
  EXPECT_EQ(post("/calibrate/leftRightHand", "{\"left\":1,\"right\":\"x\"}").status, 500);
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.body);
    // Every malformed body gives 500 and a reason naming the first fault: the body's shape, or a
    // pose by its 1-based number.
    const HttpReply r = post("/calibrate/coordinate/user", c.body);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(parseJson(r.body)["reason"].asString(), c.reason) << r.body;
  }
  // A kind other than tool or user is answered 200 with an empty body.
  const HttpReply other = post("/calibrate/coordinate/world", "[[0,0,0,0],[1,1,1,1]]");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, "");
  EXPECT_EQ(get("/calibrate/coordinate/user").body, kRefused);
  stop();
}

// Arm orientation goes out as packet 11 of 9 bytes: byte 0 is 1, then left as a float at byte 1
// and right as a float at byte 5.
TEST_F(CalibrationRoutes, ArmOrientationAndLatchTemplate) {
  start();
  std::size_t from = mark();
  EXPECT_EQ(post("/calibrate/leftRightHand", "{\"left\":10,\"right\":-10}").body, kTrue);
  auto reset = since(from, 11);
  ASSERT_EQ(reset.size(), 1u);
  ASSERT_EQ(reset[0].params.size(), 9u);
  EXPECT_EQ(reset[0].params[0], 1);
  EXPECT_EQ(paramAt<float>(reset[0], 1), 10.0f);
  EXPECT_EQ(paramAt<float>(reset[0], 5), -10.0f);
  from = mark();
  struct Refused {
    std::string body;
    std::string reason;
  };
  // The reason names the member at fault.
  const Refused refused[] = {
      {"{\"left\":10}", "member \"right\" is missing"},
      {"{\"right\":10}", "member \"left\" is missing"},
      {"{\"left\":10,\"right\":\"x\"}", "member \"right\" holds a value that is not a number"},
      {"{\"left\":\"x\",\"right\":-10}", "member \"left\" holds a value that is not a number"},
      {"{\"left\":null,\"right\":-10}", "member \"left\" holds a value that is not a number"},
      {"[1,2]", "the request body is not a JSON object"},
  };
  // Each bad body is answered 500 with its reason, and none of them may send packet 11.
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.body);
    const HttpReply r = post("/calibrate/leftRightHand", c.body);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(parseJson(r.body)["reason"].asString(), c.reason) << r.body;
  }
  EXPECT_EQ(get("/calibrate/leftRightHand").body, kRefused);
  EXPECT_TRUE(since(from, 11).empty());

  from = mark();
  // The latch reply's status is the string "true", not the boolean of kTrue.
  EXPECT_EQ(post("/process/flyPhoto/latchPos", "{\"x\":1,\"y\":2,\"r\":3,\"jointAngle\":[4,5]}").body,
            "{\"status\":\"true\"}");
  EXPECT_EQ(post("/process/flyPhoto/latchPos", "{\"x\":1.5,\"jointAngle\":[4,5,6,7,8,9]}").body,
            "{\"status\":\"true\"}");
  // Packet 35 holds eight floats: x, y, a slot that stays 0 here, r, then the first four joint
  // angles; members left out are 0, so x 1.5 with six angles gives 1.5, 0, 0, 0, 4, 5, 6, 7.
  const auto latch = since(from, 35);
  ASSERT_EQ(latch.size(), 2u);
  EXPECT_EQ(latch[0].params.size(), 32u);
  EXPECT_EQ(floatsAt(latch[0], 0, 8), (std::vector<float>{1, 2, 0, 3, 4, 5, 0, 0}));
  EXPECT_EQ(floatsAt(latch[1], 0, 8), (std::vector<float>{1.5f, 0, 0, 0, 4, 5, 6, 7}));
  EXPECT_EQ(latch[0].ctrl & 2, 0);

  from = mark();
  // A joint list that is no array or is missing, an x given as a string, or a joint that is no
  // number each gives 500.
  for (const std::string body : {"{\"x\":1,\"jointAngle\":\"x\"}", "{\"x\":1}", "{\"x\":\"1\",\"jointAngle\":[]}",
                                 "{\"jointAngle\":[1,\"a\"]}"}) {
    EXPECT_EQ(post("/process/flyPhoto/latchPos", body).status, 500) << body;
  }
  // Another flyPhoto name and a GET on latchPos are both answered 200 with an empty body and send
  // nothing.
  for (const HttpReply& r : {post("/process/flyPhoto/other", "{\"jointAngle\":[]}"), get("/process/flyPhoto/latchPos")}) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
  }
  EXPECT_TRUE(since(from, 35).empty());
  stop();
}

// The tool file enables only tools 1 and 2, so choosing 0 again, 3, 12, a string or nothing still
// answers value true but sends no packet 251 and leaves the current tool at 0.
TEST_F(CalibrationRoutes, CurrentFramesChangeOnlyToEnabledEntriesAndAreSaved) {
  start();
  robotMap& map = robotMap::instance();
  std::size_t from = mark();
  // The current tool, a disabled one, out of range, not a number.
  for (const std::string body : {"{\"toolCoordinate\":0}", "{\"toolCoordinate\":3}", "{\"toolCoordinate\":12}",
                                 "{\"toolCoordinate\":\"2\"}", "{}"}) {
    EXPECT_EQ(post("/interface/toolCoordinate", body).body, kValueTrue) << body;
  }
  EXPECT_TRUE(since(from, 251).empty());
  EXPECT_EQ(exchange()["toolCoordinate"], 0);

  // Enabled tool 2 sends one packet 251 with 2 at byte 0 and entry 2's floats 21 to 24 from byte
  // 4, updates the exchange and the map's current-tool word, and saves tool 2 in the config while
  // user stays 0.
  EXPECT_EQ(post("/interface/toolCoordinate", "{\"toolCoordinate\":2}").body, kValueTrue);
  auto tool = since(from, 251);
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_EQ(tool[0].ctrl & 2, 0);
  EXPECT_EQ(paramAt<std::uint32_t>(tool[0], 0), 2u);
  EXPECT_EQ(floatsAt(tool[0], 4, 4), (std::vector<float>{21, 22, 23, 24}));
  EXPECT_EQ(exchange()["toolCoordinate"], 2);
  EXPECT_EQ(map.loadWord(robot_map::kCurrentTool), 2);
  Json::Value saved = parseJson(readWholeFile(ProjectFiles::path("settings/quillon/config.json")));
  EXPECT_EQ(saved["coordinate"]["tool"], 2);
  EXPECT_EQ(saved["coordinate"]["user"], 0);
  // Choosing it again sends nothing.
  EXPECT_EQ(post("/interface/toolCoordinate", "{\"toolCoordinate\":2}").body, kValueTrue);
  EXPECT_EQ(since(from, 251).size(), 1u);

  from = mark();
  // User 1 is disabled in the user file, so only the request for user 3 sends packet 250, carrying
  // 31 to 34, and the saved config then holds user 3 beside the earlier tool 2.
  EXPECT_EQ(post("/interface/userCoordinate", "{\"userCoordinate\":1}").body, kValueTrue);
  EXPECT_TRUE(since(from, 250).empty());
  EXPECT_EQ(post("/interface/userCoordinate", "{\"userCoordinate\":3}").body, kValueTrue);
  auto user = since(from, 250);
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(paramAt<std::uint32_t>(user[0], 0), 3u);
  EXPECT_EQ(floatsAt(user[0], 4, 4), (std::vector<float>{31, 32, 33, 34}));
  saved = parseJson(readWholeFile(ProjectFiles::path("settings/quillon/config.json")));
  EXPECT_EQ(saved["coordinate"]["user"], 3);
  EXPECT_EQ(saved["coordinate"]["tool"], 2);

  // On all three interface routes a GET or a broken body gives 500.
  for (const char* route : {"/interface/toolCoordinate", "/interface/userCoordinate", "/interface/coordinate"}) {
    EXPECT_EQ(get(route).status, 500) << route;
    EXPECT_EQ(post(route, "{broken").status, 500) << route;
  }

  struct Mode {
    std::string mode;
    std::string reported;
  };
  // Each mode is reported as posted except world, which the exchange reports as cartesian.
  for (const Mode& m : {Mode{"tool", "tool"}, Mode{"cartesian", "cartesian"}, Mode{"world", "cartesian"},
                        Mode{"joint", "joint"}}) {
    EXPECT_EQ(post("/interface/coordinate", "{\"mode\":\"" + m.mode + "\"}").body, kValueTrue);
    EXPECT_EQ(exchange()["coordinate"], m.reported) << m.mode;
  }
  stop();
}

// In auto the calibrate routes answer the auto refusal and the interface routes still answer value
// true, but none of packets 31, 225, 11, 251 or 250 is sent, and the exchange keeps tool 0 and
// coordinate joint.
TEST_F(CalibrationRoutes, InAutoTheRoutesChangeNothing) {
  start();
  enableManual();
  toAuto();
  const std::size_t from = mark();
  EXPECT_EQ(post("/calibrate/home", "{}").body, kRefusedInAuto);
  EXPECT_EQ(post("/calibrate/homeAuxJoint", "").body, kRefusedInAuto);
  EXPECT_EQ(post("/calibrate/leftRightHand", "{\"left\":10,\"right\":-10}").body, kRefusedInAuto);
  // In auto the body is not read: none, or one that is no JSON, is answered
  // the refusal as well, with 200.
  for (const char* body : {"", "nonsense", "{\"left\":10}"}) {
    const HttpReply r = post("/calibrate/leftRightHand", body);
    EXPECT_EQ(r.status, 200) << body;
    EXPECT_EQ(r.body, kRefusedInAuto) << body;
  }
  EXPECT_EQ(post("/interface/toolCoordinate", "{\"toolCoordinate\":2}").body, kValueTrue);
  EXPECT_EQ(post("/interface/userCoordinate", "not json at all").body, kValueTrue);
  EXPECT_EQ(post("/interface/coordinate", "{\"mode\":\"tool\"}").body, kValueTrue);
  for (const std::string& id : packetTrail(from)) {
    EXPECT_TRUE(id != "31" && id != "225" && id != "11" && id != "251" && id != "250") << id;
  }
  const Json::Value s = exchange();
  EXPECT_EQ(s["toolCoordinate"], 0);
  EXPECT_EQ(s["coordinate"], "joint");
  stop();
}

// The params are expected to match the pose's size exactly; std::min keeps the copy inside both
// buffers when they do not.
KinematicsPose poseOf(const rec::LoggedPacket& p) {
  KinematicsPose pose{};
  EXPECT_EQ(p.params.size(), sizeof pose);
  std::memcpy(&pose, p.params.data(), std::min(p.params.size(), sizeof pose));
  return pose;
}

std::vector<float> four(const float* v) { return {v[0], v[1], v[2], v[3]}; }

// The recording kernel echoes the record, so the reply's joints are the posted coordinate followed
// by two zeros.
TEST_F(CalibrationRoutes, KinematicsRecordsCarryTheChosenFrames) {
  start();
  std::size_t from = mark();
  HttpReply r = post("/interface/InverseCal", "{\"coordinate\":[300,10,-20,5],\"tool\":1,\"user\":2,"
                                              "\"useJointNear\":true,\"jointNear\":[10,0,0,0]}");
  // The recording kernel echoes the record.
  Json::Value reply = parseJson(r.body);
  EXPECT_EQ(numbers(reply["joint"]), (std::vector<double>{300, 10, -20, 5, 0, 0})) << r.body;
  EXPECT_EQ(reply["errID"], 0);
  auto sent = since(from, 9);
  ASSERT_EQ(sent.size(), 1u);
  KinematicsPose pose = poseOf(sent[0]);
  EXPECT_EQ(four(pose.position), (std::vector<float>{300, 10, -20, 5}));
  // User 2 and tool 1 resolve to the frame entries written in SetUp: 21 to 24 and 11 to 14.
  EXPECT_EQ(four(pose.user), (std::vector<float>{21, 22, 23, 24}));
  EXPECT_EQ(four(pose.tool), (std::vector<float>{11, 12, 13, 14}));
  // handType 1 comes with useJointNear and a first near joint of 10; the next case, with -10,
  // expects 0.
  EXPECT_EQ(pose.handType, 1);
  EXPECT_EQ(pose.result, 0);
  EXPECT_EQ(pose.usedefhandType, 0);
  // Bytes 49 to 51 of the record must be zero.
  for (std::size_t i = 49; i < 52; ++i) EXPECT_EQ(sent[0].params[i], 0) << i;

  struct Case {
    std::string body;
    int handType;
    std::vector<float> tool;
    std::vector<float> user;
  };
  // Disabled tool 3, out-of-range tool 12 and user -1 send zero frames; tool 2.7 picks entry 2's
  // frame; a five-element coordinate is still accepted.
  const Case cases[] = {
      {"{\"coordinate\":[1,2,3,4],\"useJointNear\":true,\"jointNear\":[-10,0,0,0],\"tool\":3,\"user\":3}", 0,
       {0, 0, 0, 0}, {31, 32, 33, 34}},
      {"{\"coordinate\":[1,2,3,4],\"useJointNear\":false,\"jointNear\":[10,0,0,0],\"tool\":12,\"user\":-1}", 0,
       {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"{\"coordinate\":[1,2,3,4,5],\"tool\":2.7,\"user\":1}", 0, {21, 22, 23, 24}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    from = mark();
    EXPECT_EQ(post("/interface/InverseCal", c.body).status, 200);
    sent = since(from, 9);
    ASSERT_EQ(sent.size(), 1u);
    pose = poseOf(sent[0]);
    EXPECT_EQ(pose.handType, c.handType);
    EXPECT_EQ(four(pose.tool), c.tool);
    EXPECT_EQ(four(pose.user), c.user);
  }

  // Forward: the first four of six joints.
  from = mark();
  // Forward sends packet 8 with the first four of the six joints as its position, and the echoed
  // reply becomes the coordinate with two zeros appended.
  r = post("/interface/ForwardCal", "{\"joint\":[10,20,-30,40,50,60],\"tool\":2,\"user\":3}");
  reply = parseJson(r.body);
  EXPECT_EQ(numbers(reply["coordinate"]), (std::vector<double>{10, 20, -30, 40, 0, 0})) << r.body;
  EXPECT_EQ(reply["errID"], 0);
  sent = since(from, 8);
  ASSERT_EQ(sent.size(), 1u);
  pose = poseOf(sent[0]);
  EXPECT_EQ(four(pose.position), (std::vector<float>{10, 20, -30, 40}));
  EXPECT_EQ(four(pose.tool), (std::vector<float>{21, 22, 23, 24}));
  EXPECT_EQ(four(pose.user), (std::vector<float>{31, 32, 33, 34}));
  EXPECT_EQ(pose.handType, 0);

  // Malformed requests: 500, nothing sent.
  from = mark();
  // Each body is too short or too long, holds a non-number, lacks jointNear while useJointNear is
  // true, or is not JSON; all must answer 500 and send nothing.
  const std::pair<const char*, std::string> bad[] = {
      {"/interface/InverseCal", "{\"coordinate\":[1,2,3]}"},
      {"/interface/InverseCal", "{\"coordinate\":[1,2,3,\"4\"]}"},
      {"/interface/InverseCal", "{\"coordinate\":[1,2,3,4],\"useJointNear\":true}"},
      {"/interface/InverseCal", "{\"coordinate\":[1,2,3,4],\"useJointNear\":true,\"jointNear\":[1,2,3]}"},
      {"/interface/InverseCal", "{\"coordinate\":[1,2,3,4],\"tool\":\"1\"}"},
      {"/interface/ForwardCal", "{\"joint\":[1,2,3,4,5]}"},
      {"/interface/ForwardCal", "{\"joint\":[1,2,3,4,5,6,7]}"},
      {"/interface/ForwardCal", "{\"joint\":[1,2,3,4,5,null]}"},
      {"/interface/ForwardCal", "{\"joint\":[1,2,3,4,5,6],\"user\":[]}"},
      {"/interface/ForwardCal", "{broken"},
  };
  for (const auto& [route, body] : bad) {
    EXPECT_EQ(post(route, body).status, 500) << route << " " << body;
  }
  EXPECT_EQ(get("/interface/InverseCal").body, kFalse);
  EXPECT_EQ(get("/interface/ForwardCal").body, kFalse);
  EXPECT_TRUE(since(from, 8).empty());
  EXPECT_TRUE(since(from, 9).empty());
  stop();
}

// Before start, the control script makes the kernel answer packet 9 with a pose whose result is
// 17, and packet 8 with only two bytes.
TEST_F(CalibrationRoutes, KinematicsReportTheKernelsResult) {
  KinematicsPose unreachable{};
  unreachable.result = 17;
  std::vector<std::uint8_t> bytes(sizeof unreachable);
  std::memcpy(bytes.data(), &unreachable, sizeof unreachable);
  control("reply 9 r " + rec::hex(bytes) + "\nreply 8 r 0102\n");
  start();
  const std::string body = "{\"coordinate\":[1000,0,0,0]}";
  Json::Value reply = parseJson(post("/interface/InverseCal", body).body);
  // The kernel's result becomes errID while the joints stay zero.
  EXPECT_EQ(reply["errID"], 17);
  EXPECT_EQ(numbers(reply["joint"]), (std::vector<double>{0, 0, 0, 0, 0, 0}));
  // A short record is no answer.
  EXPECT_EQ(post("/interface/ForwardCal", "{\"joint\":[1,2,3,4,5,6]}").body, kFalse);
  // With the reply to 9 withheld, the request waits kEventMs and ends with the false status.
  control("withhold 9 r\n");
  EXPECT_EQ(post("/interface/InverseCal", body, kEventMs).body, kFalse);

  // While a script is paused through remote control nothing is computed.
  control("");
  robotMap& map = robotMap::instance();
  // Script status 1 plus a pause request, polled until the server clears the request, sets up the
  // paused state the next refusal needs.
  map.storeWord(robot_map::kScriptStatus, 1);
  map.storeWord(robot_map::kPauseRequest, 1);
  ASSERT_TRUE(pollUntil([&] { return map.loadWord(robot_map::kPauseRequest) == 0; }, kEventDeadline));
  const std::size_t from = mark();
  EXPECT_EQ(post("/interface/InverseCal", body).body, kRefusedWhilePaused);
  EXPECT_TRUE(since(from, 9).empty());
  stop();
}

}  // namespace ZELOR_TEST_UNIT
