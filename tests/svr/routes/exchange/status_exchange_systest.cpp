// protocol/exchange against the real data server with the recording kernel:
// what a POST applies, what the reply reports, and the alarm reaction.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

// A POST body that changes nothing but what a test sets.
std::string exchangeBody(const std::string& extra = "", const std::string& coordinate = "joint",
                         const std::string& jog = "jog", int user = 0, int tool = 0) {
  // Every body carries the six members the route requires, with the jog defaults of joint, jog,
  // user 0 and tool 0, and with alarms false so no alarm clear is asked for. For example,
  // exchangeBody("", "joint", "step") yields
  // {...,"jogMode":"step",...,"alarms":false,"outputs":{"enable":false,"value":[]}}.
  std::string body = "{\"controlMode\":\"enable\",\"coordinate\":\"" + coordinate + "\",\"jogMode\":\"" + jog +
                     "\",\"toolCoordinate\":" + std::to_string(tool) + ",\"userCoordinate\":" + std::to_string(user) +
                     ",\"alarms\":false";
  // A disabled, empty outputs member is added only when the caller's extra has none of its own, so
  // the body never holds the key twice.
  if (extra.find("\"outputs\"") == std::string::npos) body += ",\"outputs\":{\"enable\":false,\"value\":[]}";
  // extra must be bare members such as "a":1 with no braces, because it is spliced in after a
  // comma before the closing brace.
  if (!extra.empty()) body += "," + extra;
  return body + "}";
}

// Builds ten frame entries, where entry i is enabled when bit i of enabledMask is set and has
// params 10i+1 to 10i+4 and then two zeros. For example, mask 0b1001 enables entries 0 and 3, and
// entry 3 gets [31,32,33,34,0,0].
std::string frames(int enabledMask) {
  std::string text = "[";
  for (int i = 0; i < 10; ++i) {
    text += std::string(i > 0 ? "," : "") + "{\"enable\":" + (((enabledMask >> i) & 1) ? "true" : "false") +
            ",\"params\":[" + std::to_string(10 * i + 1) + "," + std::to_string(10 * i + 2) + "," +
            std::to_string(10 * i + 3) + "," + std::to_string(10 * i + 4) + ",0,0]}";
  }
  return text + "]";
}

// Reads each element with asInt, so an empty or missing array gives an empty vector and the
// comparisons fail cleanly instead of throwing.
std::vector<int> ints(const Json::Value& array) {
  std::vector<int> out;
  for (const Json::Value& v : array) out.push_back(v.asInt());
  return out;
}

// Runs the exchange route against a live data server and recording kernel supplied by
// RecordingHost.
class StatusExchange : public RecordingHost {
 protected:
  // Uses EXPECT rather than ASSERT so that a bad status is reported but the caller still gets the
  // parsed body, which may be null, to check further.
  Json::Value exchange(const std::string& method = "GET", const std::string& body = "") {
    const HttpReply r = httpRequest(kDataPort, method, "/protocol/exchange", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return parseJson(r.body);
  }
};

TEST_F(StatusExchange, GetReportsTheRobotAndPostsApplyOutputs) {
  start();
  enableManual();
  // The test expects this pose to come back as Cartesian 1-4, joints 5-8 and arm orientation 1.
  control("pose 1 2 3 4 5 6 7 8\narm 1\n");
  // Inputs 1 and 9 are bit 1 of byte 0 and bit 1 of byte 1, which is why the poll waits for inputs
  // {2, 2, 0, ...}.
  records().di[1] = 1;
  records().di[9] = 1;
  // The host hands its inputs over on its next cycles.
  EXPECT_TRUE(pollUntil([&] { return ints(exchange()["inputs"]) == std::vector<int>{2, 2, 0, 0, 0, 0, 0, 0}; },
                        kEventDeadline));

  // This call goes through get rather than exchange so that the response headers can be checked as
  // well.
  const HttpReply r = get("/protocol/exchange");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.headers.find("Content-Type: application/json;charset=utf-8"), std::string::npos) << r.headers;
  const Json::Value s = parseJson(r.body);
  ASSERT_TRUE(s.isObject()) << r.body;
  EXPECT_EQ(s["controlMode"], "enable");
  EXPECT_EQ(s["dragMode"], "disable");
  EXPECT_EQ(s["coordinate"], "joint");
  EXPECT_EQ(s["jogMode"], "jog");
  EXPECT_EQ(s["autoManual"], "manual");
  EXPECT_EQ(s["toolCoordinate"], 0);
  EXPECT_EQ(s["userCoordinate"], 0);
  EXPECT_EQ(s["armOrientation"], 1);
  EXPECT_EQ(ints(s["cartesianCoordinate"]), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ints(s["jointCoordinate"]), (std::vector<int>{5, 6, 7, 8}));
  // Eight bytes cover the 64 base outputs.
  EXPECT_EQ(s["outputs"].size(), 8u);
  EXPECT_EQ(s["isCollision"], 0);
  EXPECT_EQ(ints(s["collisionAxes"]), (std::vector<int>(6, 0)));
  EXPECT_TRUE(s.isMember("isSafeSuspend"));
  EXPECT_EQ(s["prjState"], "stopped");
  // Six alarm groups, all empty because nothing has been raised yet.
  ASSERT_EQ(s["alarms"].size(), 6u);
  for (const Json::Value& a : s["alarms"]) EXPECT_TRUE(a.isArray() && a.empty());
  // These members are absent here; the aux-axis and Modbus tests below write the config files that
  // make them appear.
  EXPECT_FALSE(s.isMember("auxJoint"));
  EXPECT_FALSE(s.isMember("extendDO"));

  // Bit j of element i is output 8 i + j.
  exchange("POST", exchangeBody("\"outputs\":{\"enable\":true,\"value\":[5]}"));
  // The value 5 is 0b101, so outputs 0 and 2 are on and every other output in byte 0 is off.
  EXPECT_EQ(ints(exchange()["outputs"]), (std::vector<int>{5, 0, 0, 0, 0, 0, 0, 0}));
  // The host takes outputs on its own cycle, so this polls instead of reading once.
  ASSERT_TRUE(pollUntil([&] { return records().dout[0] == 1 && records().dout[2] == 1; }, kEventDeadline));
  for (int i : {1, 3, 4, 5, 6, 7}) EXPECT_EQ(records().dout[i], 0) << i;
  stop();
}

TEST_F(StatusExchange, BadRequestsLeaveTheLockAndOtherMethodsAreRefused) {
  start();
  // The last body is complete except that toolCoordinate is a string. It also asks for the alarm
  // clear, so any partial apply would show up as a logged packet 20.
  for (const char* body : {"", "not json", "{\"controlMode\":\"enable\"}",
                           "{\"controlMode\":\"enable\",\"coordinate\":\"joint\",\"jogMode\":\"jog\","
                           "\"toolCoordinate\":\"one\",\"userCoordinate\":0,\"alarms\":true,\"outputs\":{}}"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post("/protocol/exchange", body).status, 500);
    // A GET after each refused POST must still answer 200, which shows the failed request did not
    // leave the route blocked.
    const HttpReply after = get("/protocol/exchange");
    EXPECT_EQ(after.status, 200);
    EXPECT_TRUE(parseJson(after.body).isMember("alarms")) << after.body;
  }
  // Nothing of the refused requests was applied, not even the alarm clear.
  EXPECT_TRUE(rec::loggedPackets(20).empty());

  // A method other than GET or POST gets 200 with a refused status, unlike a bad POST, which gets
  // 500.
  const HttpReply put = httpRequest(kDataPort, "PUT", "/protocol/exchange");
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.body, "{\"status\":\"refused\"}");
  stop();
}

TEST_F(StatusExchange, AlarmBitsAndCollisionsAreReported) {
  start();
  control("alarms 000001\n");
  EXPECT_EQ(ints(exchange()["alarms"][0]), (std::vector<int>{16}));
  // An empty control file takes the alarm away again before the collision checks.
  control("");

  AxesGroupRef& g = records().axesGroup;
  // Word 2 is bit 1, so axis 1 is flagged. Reading twice shows that a poll does not clear the
  // report.
  storeRecord(g.m_CollisionWord, 2);
  for (int poll = 0; poll < 2; ++poll) {
    const Json::Value s = exchange();
    EXPECT_EQ(s["isCollision"], 1);
    EXPECT_EQ(ints(s["collisionAxes"]), (std::vector<int>{0, 1, 0, 0, 0, 0}));
  }
  // Sticky until the word is 0.
  storeRecord(g.m_CollisionWord, 1);
  // Word 1 adds axis 0, and axis 1 stays from the earlier word: the report is the union of bits
  // seen until the word is 0.
  EXPECT_EQ(ints(exchange()["collisionAxes"]), (std::vector<int>{1, 1, 0, 0, 0, 0}));
  storeRecord(g.m_CollisionWord, 0);
  const Json::Value s = exchange();
  EXPECT_EQ(s["isCollision"], 0);
  EXPECT_EQ(ints(s["collisionAxes"]), (std::vector<int>(6, 0)));
  stop();
}

TEST_F(StatusExchange, InAutoTheJogSettingsStayButAlarmsAreCleared) {
  start();
  // The hardware is disabled before the auto switch, and the test waits for the monitor's log line
  // so that the POST below sees auto mode.
  ASSERT_EQ(post("/interface/hardware", "{\"enable\": false}").status, 200);
  storeRecord(records().axesGroup.m_AutoMode, 2);
  ASSERT_TRUE(waitForLine("monitor: controlType change to auto", kEventDeadline));
  // In auto the requested cartesian coordinate is ignored, and with alarms false no packet 20 is
  // sent.
  const Json::Value s = exchange("POST", exchangeBody("", "cartesian"));
  EXPECT_EQ(s["autoManual"], "auto");
  EXPECT_EQ(s["coordinate"], "joint");
  EXPECT_TRUE(rec::loggedPackets(20).empty());
  // Even in auto, alarms true sends exactly one clear (packet 20), while the coordinate still
  // stays joint.
  exchange("POST", "{\"controlMode\":\"enable\",\"coordinate\":\"cartesian\",\"jogMode\":\"jog\","
                   "\"toolCoordinate\":0,\"userCoordinate\":0,\"alarms\":true,\"outputs\":{}}");
  EXPECT_EQ(exchange()["coordinate"], "joint");
  EXPECT_EQ(rec::loggedPackets(20).size(), 1u);
  stop();
}

TEST_F(StatusExchange, StepSettingsAreSentOnceWhileUnchanged) {
  ProjectFiles files;
  // The step distance and angle that the kernel packet must carry.
  files.write("settings/teach/inch.json", "{\"distance\": 0.5, \"angle\": 0.25}");
  start();
  enableManual();
  exchange("POST", exchangeBody("", "joint", "step"));
  // A second identical step request must not send packet 74 again.
  const Json::Value s = exchange("POST", exchangeBody("", "joint", "step"));
  EXPECT_EQ(s["jogMode"], "step");
  const auto sent = rec::loggedPackets(74);
  ASSERT_EQ(sent.size(), 1u);
  // isInch, then the angle and the distance.
  std::vector<std::uint8_t> expected = bytesOf<std::uint32_t>({1});
  // The order is the angle first and then the distance, the reverse of the file's order.
  const std::vector<std::uint8_t> distances = bytesOf<float>({0.25f, 0.5f});
  expected.insert(expected.end(), distances.begin(), distances.end());
  EXPECT_EQ(sent[0].params, expected);
  // Back to jog: inching off once.
  exchange("POST", exchangeBody());
  // Two jog requests after step give a single packet 74 with isInch 0.
  exchange("POST", exchangeBody());
  const auto all = rec::loggedPackets(74);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(paramAt<std::uint32_t>(all[1], 0), 0u);
  stop();
}

TEST_F(StatusExchange, FrameRequestsApplyOnlyEnabledEntriesAndSaveTheFramesInForce) {
  ProjectFiles files;
  // Users 0 and 3 enabled, tools 0 only.
  files.write("settings/coordinate/user.json", frames(0b1001));
  // Only tool 0 is enabled, so tool 12 is refused below.
  files.write("settings/coordinate/tool.json", frames(0b1));
  files.write("settings/quillon/config.json", "{\"coordinate\": {\"user\": 0, \"tool\": 0}}");
  start();
  enableManual();
  robotMap& map = robotMap::instance();
  // Puts the map's current user at 0 so that the later change to 3 can be seen.
  map.storeWord(robot_map::kCurrentUser, 0);

  // Out of range, then a disabled entry: no index change, nothing sent.
  EXPECT_EQ(exchange("POST", exchangeBody("", "joint", "jog", 10))["userCoordinate"], 0);
  // User 2 exists but is disabled, so its frame is not applied either.
  EXPECT_EQ(exchange("POST", exchangeBody("", "joint", "jog", 2))["userCoordinate"], 0);
  EXPECT_TRUE(rec::loggedPackets(250).empty());
  EXPECT_EQ(map.loadWord(robot_map::kCurrentUser), 0);

  // User 3 applies; tool 12 does not, so the file keeps tool 0.
  const Json::Value s = exchange("POST", exchangeBody("", "joint", "jog", 3, 12));
  EXPECT_EQ(s["userCoordinate"], 3);
  EXPECT_EQ(s["toolCoordinate"], 0);
  const auto sent = rec::loggedPackets(250);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ctrl, 1);
  // Byte 0 is the user index. The floats follow from byte 4, so byte 4 is entry 3's first param
  // (10*3+1 = 31) and byte 16 is its fourth (34).
  EXPECT_EQ(paramAt<std::uint32_t>(sent[0], 0), 3u);
  EXPECT_FLOAT_EQ(paramAt<float>(sent[0], 4), 31.0f);
  EXPECT_FLOAT_EQ(paramAt<float>(sent[0], 16), 34.0f);
  EXPECT_EQ(map.loadWord(robot_map::kCurrentUser), 3);
  const Json::Value saved = parseJson(readWholeFile(ProjectFiles::path("settings/quillon/config.json")));
  // The config file records only the frames actually in force: user 3, and tool still 0.
  EXPECT_EQ(saved["coordinate"]["user"], 3);
  EXPECT_EQ(saved["coordinate"]["tool"], 0);
  // The refused tool sends no packet 251.
  EXPECT_TRUE(rec::loggedPackets(251).empty());
  stop();
}

TEST_F(StatusExchange, AuxiliaryAxisCodeAndStatusAreKeptApart) {
  ProjectFiles files;
  files.write("process/auxJoint/switch.json", R"({"auxJoint": true, "addPoints": false})");
  // Code 4, status 0x0001, result 0.
  control("reply 225 r " + rec::hex(bytesOf<std::uint16_t>({4, 1, 0, 0})) + "\n");
  start();
  const Json::Value s = exchange();
  // The axis code is reported in alarm group 5.
  EXPECT_EQ(ints(s["alarms"][5]), (std::vector<int>{4}));
  const std::vector<int> first = ints(s["alarms"][0]);
  // The test expects 20480 in group 0 and not 20482, so the code and the status do not mix there.
  EXPECT_NE(std::find(first.begin(), first.end(), 20480), first.end());
  EXPECT_EQ(std::find(first.begin(), first.end(), 20482), first.end());
  ASSERT_EQ(s["auxJoint"].size(), 3u);
  // Let the 200 ms duty query the axis as well.
  const auto until = std::chrono::steady_clock::now() + 700ms;
  while (std::chrono::steady_clock::now() < until) {
    countLines("");
    std::this_thread::sleep_for(20ms);
  }
  // Even after the duty queried the axis, 20482 was never logged as an alarm.
  EXPECT_EQ(countLines("GET ALARMS: alarm ID: 20482"), 0);
  stop();
}

TEST_F(StatusExchange, TenModbusSlavesStayInsideTheImages) {
  ProjectFiles files;
  std::string devices;
  // Ten slaves with 100 inputs and 100 coils each. 100 bits round up to 13 bytes per slave, which
  // is the size checked below.
  for (int s = 0; s < 10; ++s) {
    devices += std::string(s > 0 ? "," : "") + "{\"DI\":{\"number\":100},\"DO\":{\"number\":100}}";
  }
  files.write("settings/function/modbus_io_config.json", "{\"modbusTCPDev\": [" + devices + "]}");
  start();
  enableManual();
  // Slave 0's coils 0 and 9, slave 8's last coil; slave 1's input 3.
  exchange("POST", exchangeBody("\"extendDO\":{\"enable\":true,\"value\":[[1,2],[],[],[],[],[],[],[],"
                                "[0,0,0,0,0,0,0,0,0,0,0,0,8]]}"));
  // The test expects this input to come back as bit 3 (value 8) of slave 1's first byte.
  control("inputs 203 01\n");
  const Json::Value s = exchange();
  ASSERT_EQ(s["extendDO"].size(), 10u);
  ASSERT_EQ(s["extendDI"].size(), 10u);
  for (Json::ArrayIndex k = 0; k < 10; ++k) {
    EXPECT_EQ(s["extendDO"][k].size(), 13u) << k;
    EXPECT_EQ(s["extendDI"][k].size(), 13u) << k;
  }
  // Slave 0's value [1,2] is coil 0 in byte 0 and coil 9 (bit 1 of byte 1).
  EXPECT_EQ(s["extendDO"][0][0], 1);
  EXPECT_EQ(s["extendDO"][0][1], 2);
  // Byte 12, bit 3 is coil 99, the last of slave 8's 100 coils.
  EXPECT_EQ(s["extendDO"][8][12], 8);
  EXPECT_EQ(s["extendDI"][1][0], 8);
  // The tenth slave got no value and stays all zeros.
  EXPECT_EQ(ints(s["extendDO"][9]), (std::vector<int>(13, 0)));
  stop();
}

TEST_F(StatusExchange, AnAlarmInAutoStopsTheProgram) {
  start();
  // Remote control's start-up stops whatever script runs: its queue stop
  // comes before what this test watches.
  robotMap& map = robotMap::instance();
  // Waits until remote control's own start-up stop (packet 248) is logged and both stop requests
  // are cleared, so that it is not counted below.
  ASSERT_TRUE(pollUntil(
      [&] {
        return map.loadWord(robot_map::kStopRequest) == 0 && map.loadWord(robot_map::kStopClearQueueRequest) == 0 &&
               !rec::loggedPackets(248).empty();
      },
      kStartUpDeadline));
  // Only packets logged after this index count toward the trail.
  const std::size_t before = rec::loggedPackets().size();
  ASSERT_EQ(post("/interface/hardware", "{\"enable\": false}").status, 200);
  storeRecord(records().axesGroup.m_AutoMode, 2);
  ASSERT_TRUE(waitForLine("monitor: controlType change to auto", kEventDeadline));
  // The auxiliary axis, which the status-light thread asks on every pass
  // while the alarm lasts, asks for no stop of its own.
  control("alarms 01\nreply 225 r 00\n");
  countLines("");  // the channel's queue holds few lines
  // The exchange poll is what notices the alarm.
  exchange();
  EXPECT_TRUE(waitForLine("[protoExchange], alarm is happened!", kEventDeadline));
  EXPECT_TRUE(waitForLine("The alarm is trigger, do emergency stop", kEventDeadline));
  std::vector<std::string> trail;
  const std::vector<rec::LoggedPacket> logged = rec::loggedPackets();
  // Keeps only queue stops (248) and aux-axis packets with ctrl bit 0 set, each with its first
  // 32-bit param.
  for (std::size_t i = before; i < logged.size(); ++i) {
    const rec::LoggedPacket& p = logged[i];
    if (p.id == wireId(CommandId::QueuedCmdStopClearExec) ||
        (p.id == wireId(CommandId::ExterAxisCmd) && (p.ctrl & 1) != 0)) {
      trail.push_back(std::to_string(p.id) + ":" + std::to_string(paramAt<std::uint32_t>(p, 0)));
    }
  }
  // Exactly one queue stop with param 0 and one aux-axis packet with param 18 follow the alarm; no
  // second stop comes from the axis.
  EXPECT_EQ(trail, (std::vector<std::string>{"248:0", "225:18"}));
  EXPECT_EQ(exchange()["prjState"], "stopped");
  // Clearing the control text ends the alarm, and the next poll must log the restore.
  control("");
  exchange();
  EXPECT_TRUE(waitForLine("[protoExchange], alarm is restore!", kEventDeadline));
  // The alarm was reported once, even though it lasted over several passes.
  EXPECT_EQ(countLines("alarm is happened!"), 1);
  stop();
}

// Polls that close without reading leave the server running.
TEST_F(StatusExchange, PeersThatDropTheirRepliesDoNotStopTheServer) {
  start();
  for (int i = 0; i < 50; ++i) {
    // Each of the 50 peers sends a full request and closes without reading the reply.
    const int fd = connectLoopback(kDataPort, 1024);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /protocol/exchange HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test process.
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    close(fd);
  }
  // Until the server has let the closed ones go, the peer's share of
  // connections may be full and a new one turned away: served again soon.
  EXPECT_TRUE(pollUntil([&] { return get("/protocol/exchange").status == 200; }, kEventDeadline));
  stop();
}

}  // namespace ZELOR_TEST_UNIT
