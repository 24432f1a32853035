// The settings, function-settings and project-file routes against the real
// data server: the recording kernel shows what reaches the kernel, the
// message router's channels the Lua side, the host-tool stand-ins' log the
// shell lines.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "tests/svr/support/mode_refusals.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;
using Trail = std::vector<std::string>;

// Some routes answer status as a JSON boolean (kTrue, kFalse) and others as the text "true" or
// "false" (kTextTrue, kTextFalse), so each test compares with the form its route sends.
constexpr const char* kTrue = "{\"status\":true}";
constexpr const char* kFalse = "{\"status\":false}";
constexpr const char* kTextTrue = "{\"status\":\"true\"}";
constexpr const char* kTextFalse = "{\"status\":\"false\"}";
constexpr const char* kRefused = "{\"status\":\"refused\"}";

// Renders each byte as two lowercase hex digits, high nibble first, for the recording kernel's
// control lines. For example, byte 0xa5 gives digits[10] then digits[5], so "a5".
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Every frame waiting on a router channel, as the peer prints it.
std::vector<std::string> channelFrames(int channel) {
  std::vector<std::string> frames;
  // Takes at most eight frames and stops at the first empty output or "empty\n". Trailing newlines
  // are cut, and a line made only of newlines becomes the empty text, because npos + 1 wraps to 0.
  for (int i = 0; i < 8; ++i) {
    const std::string line = runProcess({built::kRouterPeer, "read", std::to_string(channel)}).out;
    if (line.empty() || line == "empty\n") break;
    frames.push_back(line.substr(0, line.find_last_not_of('\n') + 1));
  }
  return frames;
}

std::string hostToolsLog() {
  const char* path = std::getenv("ZELOR_HOST_TOOLS_LOG");
  return readWholeFile(path != nullptr ? path : "/tmp/host_tools.log");
}

void clearHostToolsLog() {
  const char* path = std::getenv("ZELOR_HOST_TOOLS_LOG");
  // Removes the log so that a later hostToolsLog call holds only the lines written since.
  unlink(path != nullptr ? path : "/tmp/host_tools.log");
}

class SettingsRoutes : public RecordingHost {
 protected:
  void startDrained() {
    start();
    countLines("");
  }
  // Paired with since: mark takes the count of packets logged so far, and since(mark, id) then
  // returns only the packets with that id logged after it, in logged order.
  std::size_t mark() { return rec::loggedPackets().size(); }
  std::vector<rec::LoggedPacket> since(std::size_t from, int id) {
    std::vector<rec::LoggedPacket> out;
    const auto all = rec::loggedPackets();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].id == id) out.push_back(all[i]);
    }
    return out;
  }
  // Keeps a project file as it was for the end of the test.
  void keep(const std::string& relative) { files_.write(relative, readWholeFile(ProjectFiles::path(relative))); }
  void toAuto() {
    // The count is taken before the write, so an auto switch logged earlier cannot satisfy the
    // wait.
    const int before = countLines("monitor: controlType change to auto");
    storeRecord(records().axesGroup.m_AutoMode, 2);
    ASSERT_TRUE(pollUntil([&] { return countLines("monitor: controlType change to auto") > before; }, kEventDeadline));
  }
  ProjectFiles files_;
};

TEST_F(SettingsRoutes, FunctionSettingsFilesAreWrittenOnlyWhenValid) {
  startDrained();
  keep("settings/function/ioctrl.json");
  const std::string path = ProjectFiles::path("settings/function/ioctrl.json");

  HttpReply r = get("/settings/function/ioctrl");
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.reason, "bad methord");

  const std::string body =
      "{\"in\":{\"clear_alarm\":1,\"continue\":2,\"pause_pin\":3,\"stop_pin\":4,\"start_pin\":5,\"emergencystop\":6},"
      "\"out\":{\"readystatus\":7,\"pausestatus\":8,\"alarmstatus\":9,\"runstatus\":10,\"collisionStatus\":0}}";
  EXPECT_EQ(post("/settings/function/ioctrl", body).body, kTrue);
  const std::string written = readWholeFile(path);
  EXPECT_EQ(parseJson(written), parseJson(body));
  // The stored file is compared by parsed value and must also contain a newline, so it is not
  // written back on a single line.
  EXPECT_NE(written.find("\n"), std::string::npos) << written;

  // A body that is not JSON answers 500 and leaves the file byte for byte as the valid post wrote
  // it.
  r = post("/settings/function/ioctrl", "{x");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.reason, "internal error");
  EXPECT_EQ(readWholeFile(path), written);

  // Other sub-routes and methods.
  for (const char* sub : {"other", "ioctrl/x", ""}) {
    EXPECT_EQ(post(std::string("/settings/function/") + sub, "{}").status, 405) << sub;
  }
  EXPECT_EQ(get("/settings/function/remoteControl").status, 405);
  EXPECT_EQ(httpRequest(kDataPort, "PUT", "/settings/function/loadParams", "{}").status, 405);

  // Safety inputs: stored, then read back.
  keep("settings/function/extEStop.json");
  // safeSignal writes its inputs into extEStop.json, which is why that file is kept first.
  EXPECT_EQ(post("/settings/function/safeSignal", "{\"in\": {\"userStop1\": 3}}").body, kTrue);
  EXPECT_EQ(parseJson(get("/settings/function/safeSignal").body)["in"]["userStop1"].asInt(), 3);
  EXPECT_EQ(post("/settings/function/safeSignal", "{x").status, 500);
  EXPECT_EQ(post("/settings/function/safeSignal", "").status, 500);

  const Json::Value load = parseJson(get("/settings/function/loadParams").body);
  for (const char* key : {"inertiaX", "inertiaY", "inertiaZ", "loadValue", "toolLength"}) {
    EXPECT_TRUE(load[key].isNumeric()) << key;
  }
  EXPECT_EQ(post("/settings/function/loadParams", "{}").body, kTrue);
  EXPECT_EQ(post("/settings/function/fanCtrl", "{}").body, kTrue);
  stop();
}

TEST_F(SettingsRoutes, CollisionLevelAndScriptParametersReachTheKernel) {
  startDrained();
  // The posted body is empty; the route takes mode, level and reaction from this file. The word is
  // set to 4 before the post so the test can see that the route clears it.
  files_.write("settings/function/collisionDect.json",
               "{\"value\": true, \"mode\": 0, \"level\": 3, \"resumeType\": 0, \"stopType\": 0}");
  storeRecord(records().axesGroup.m_CollisionWord, 4);
  std::size_t from = mark();
  EXPECT_EQ(post("/settings/function/collisionDect", "{}").body, kTrue);
  const auto thresholds = since(from, 201);
  ASSERT_EQ(thresholds.size(), 1u);
  // One packet 201 carries four floats, and after the post the collision word reads 0.
  EXPECT_EQ(thresholds[0].params, bytesOf<float>({4.0f, 4.0f, 1.6f, 0.2f}));
  EXPECT_EQ(std::atomic_ref<std::uint32_t>(records().axesGroup.m_CollisionWord).load(), 0u);

  // The replies to queries 83 and 87 feed scriptParams. The checks below take speedJ, accelJ,
  // speedL and accelL from floats 0, 1, 3 and 5 of the first reply, and the arch values from the
  // three floats of the second.
  control("reply 83 r " + hexOf(bytesOf<float>({1, 2, 0, 3, 0, 4, 0, 0, 0})) + "\nreply 87 r " +
          hexOf(bytesOf<float>({5, 6, 7})) + "\n");
  const Json::Value params = parseJson(get("/settings/function/scriptParams").body);
  EXPECT_EQ(params["speedJ"].asDouble(), 1.0);
  EXPECT_EQ(params["accelJ"].asDouble(), 2.0);
  EXPECT_EQ(params["speedL"].asDouble(), 3.0);
  EXPECT_EQ(params["accelL"].asDouble(), 4.0);
  EXPECT_EQ(params["archStart"].asDouble(), 5.0);
  EXPECT_EQ(params["archEnd"].asDouble(), 6.0);
  EXPECT_EQ(params["archZLimit"].asDouble(), 7.0);

  // Unanswered queries read 0.
  control("withhold 83 r\nwithhold 87 r\n");
  const Json::Value none = parseJson(get("/settings/function/scriptParams").body);
  EXPECT_EQ(none["speedJ"].asDouble(), 0.0);
  EXPECT_EQ(none["archZLimit"].asDouble(), 0.0);
  control("");

  // Posture conversions without a kinematic answer.
  EXPECT_EQ(post("/settings/function/postureCalc", "{\"mode\":3,\"tool\":0,\"user\":0,\"rawData\":[0,0,0,0]}").body,
            kFalse);
  HttpReply r = post("/settings/function/postureCalc", "{\"mode\":1,\"tool\":0,\"user\":0}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  r = post("/settings/function/postureCalc", "{\"mode\":1,\"rawData\":5}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  // For mode 2, too few values, a value too large for the conversion and a non-number each answer
  // 500.
  EXPECT_EQ(post("/settings/function/postureCalc", "{\"mode\":2,\"rawData\":[0,0]}").status, 500);
  EXPECT_EQ(post("/settings/function/postureCalc", "{\"mode\":2,\"rawData\":[1e300,0,0,0]}").status, 500);
  EXPECT_EQ(post("/settings/function/postureCalc", "{\"mode\":2,\"rawData\":[0,0,\"a\",0]}").status, 500);
  EXPECT_EQ(post("/settings/function/postureCalc", "{x").status, 500);
  stop();
}

TEST_F(SettingsRoutes, RemoteControlStopsTheRunningScriptAndTakesTheRobot) {
  startDrained();
  keep("settings/function/remoteControl.json");
  // The file holds the pendant's mode: one post must apply the posted one,
  // not the one the file held.
  files_.write("settings/function/remoteControl.json", "{\"name\": \"\", \"mode\": \"tp\"}");
  // This write to channel 7 puts the pendant's script into its running state. Draining channel 4
  // right after leaves only frames caused by the post below.
  ASSERT_EQ(runProcess({built::kRouterPeer, "write", "7", "000101"}).exitCode, 0);
  channelFrames(4);
  std::size_t from = mark();
  // The post is given kEventMs because the route waits for the script stop and the remote control
  // restart before it answers.
  EXPECT_EQ(post("/settings/function/remoteControl", "{\"name\": \"\", \"mode\": \"io\"}", kEventMs).body, kTrue);

  // The script's stop comes first; the remote control's own start-up stop
  // may follow it.
  const std::vector<std::string> frames = channelFrames(4);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0], "00 02 00 02");
  Trail trail;
  // Only ids 248, 225 and 47 are kept, and the first three of them must come in this order. Later
  // repeats from the restart are allowed.
  for (const std::string& id : packetTrail(from)) {
    if (id == "248" || id == "225" || id == "47") trail.push_back(id);
  }
  ASSERT_GE(trail.size(), 3u);
  EXPECT_EQ(Trail(trail.begin(), trail.begin() + 3), (Trail{"248", "225", "47"}));
  const auto aux = since(from, 225);
  ASSERT_FALSE(aux.empty());
  // The first packet 225 carries 18 in its first word, and the first packet 47 carries the single
  // byte 2.
  EXPECT_EQ(paramAt<std::uint32_t>(aux[0], 0), 18u);
  const auto type = since(from, 47);
  ASSERT_FALSE(type.empty());
  EXPECT_EQ(type[0].params, std::vector<std::uint8_t>{2});
  // The one remote control took the new file: its mode word says io, and so
  // does the mode the text ports read.
  EXPECT_EQ(robotMap::instance().loadWord(robot_map::kRemoteMode), 1);
  EXPECT_EQ(std::string(robotMap::instance().entry() + robot_map::kControlMode), "io");
  EXPECT_EQ(parseJson(readWholeFile(ProjectFiles::path("settings/function/remoteControl.json")))["mode"], "io");

  // The pendant's script start steps aside now. The script that ended by
  // itself outside mode "tcp" first hands the robot back to manual (the
  // frames, 250 and 251, come last).
  const std::size_t ended = mark();
  // Channel 7 now reports the script as ended, and the wait lasts until packet 251 shows that the
  // robot went back to manual.
  ASSERT_EQ(runProcess({built::kRouterPeer, "write", "7", "000100"}).exitCode, 0);
  ASSERT_TRUE(pollUntil([&] { return !since(ended, 251).empty(); }, kEventDeadline));
  robotMap& map = robotMap::instance();
  // The remote control's restart asks for a stop of its own; let the duty
  // take it first.
  const auto restartHandled = [&] {
    return pollUntil(
        [&] {
          return map.loadWord(robot_map::kStopRequest) == 0 && map.loadWord(robot_map::kStopClearQueueRequest) == 0;
        },
        kEventDeadline);
  };
  ASSERT_TRUE(restartHandled());
  from = mark();
  post("/debugger/start", "{\"project\": \"demo\"}");
  // None of these packets may follow a debugger start while the remote control holds the robot.
  for (int id : {47, 240, 248, 52}) EXPECT_TRUE(since(from, id).empty()) << id;

  // A mode of more than four letters reaches the text ports whole, its end
  // included: a field cut to four bytes read "modb".
  EXPECT_EQ(post("/settings/function/remoteControl", "{\"name\": \"\", \"mode\": \"modbus\"}", kEventMs).body, kTrue);
  EXPECT_EQ(std::string(map.entry() + robot_map::kControlMode), "modbus");
  EXPECT_EQ(map.loadWord(robot_map::kRemoteMode), 2);
  ASSERT_TRUE(restartHandled());

  // Back to the pendant: one request hands the robot back.
  map.storeWord(robot_map::kControlType, 0);
  from = mark();
  EXPECT_EQ(post("/settings/function/remoteControl", "{\"name\": \"\", \"mode\": \"tp\"}", kEventMs).body, kTrue);
  EXPECT_EQ(map.loadWord(robot_map::kControlType), 2);
  // The kernel's frames were asked for (reads of 250 and 251).
  for (int id : {250, 251}) {
    bool read = false;
    // A packet whose ctrl bit 0 is clear is a read; one read of each id is enough.
    for (const auto& p : since(from, id)) read = read || (p.ctrl & 1) == 0;
    EXPECT_TRUE(read) << id;
  }
  EXPECT_EQ(std::string(map.entry() + robot_map::kControlMode), "tp");

  EXPECT_EQ(map.loadWord(robot_map::kRemoteMode), 0);

  // A broken body changes nothing and restarts nothing: a restart would
  // write the mode word from the file again.
  ASSERT_TRUE(restartHandled());
  // The mode word is set to 3, a value that a restart from the "tp" file would overwrite. A 3 left
  // after the broken post therefore shows that no restart ran.
  map.storeWord(robot_map::kRemoteMode, 3);
  const HttpReply r = post("/settings/function/remoteControl", "{x", kEventMs);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(map.loadWord(robot_map::kRemoteMode), 3);
  map.storeWord(robot_map::kRemoteMode, 0);
  EXPECT_EQ(parseJson(readWholeFile(ProjectFiles::path("settings/function/remoteControl.json")))["mode"], "tp");
  stop();
}

TEST_F(SettingsRoutes, TeachPointFilesAndThePalletMatrix) {
  const std::string demo = ProjectFiles::path("project/demo");
  // The project folder and its point file must exist before start. The mkdir result is not
  // checked, so a folder left from an earlier run does not stop the test.
  mkdir(demo.c_str(), 0755);
  files_.write("project/demo/point.json",
               "[{\"name\":\"P1\",\"armOrientation\":\"left\",\"coordinate\":[1,2,3,4,0,0],"
               "\"joint\":[5,6,7,8,0,0],\"tool\":0,\"user\":0}]");
  const std::string lua = demo + "/point.json.lua";
  startDrained();
  enableManual();

  EXPECT_EQ(post("/project/teachFileUpdate", "{\"file\":\"demo/point.json\"}").body, kTrue);
  // The Lua file must begin with the point as a Lua table, each number printed with six decimals.
  // rfind at position 0 checks only that prefix.
  EXPECT_EQ(readWholeFile(lua).rfind("P1={armOrientation=\"left\", coordinate={1.000000, 2.000000, 3.000000, "
                                     "4.000000, 0.000000, 0.000000}, joint={5.000000, 6.000000",
                                     0),
            0u)
      << readWholeFile(lua);

  // Names outside "<project>/<file>" are refused, and nothing is written.
  const std::string startScript = std::string(zelor::paths::kLuaDir) + "/zelor.lua";
  const std::string scriptBefore = readWholeFile(startScript);
  // A relative path that climbs out of the project folder is refused before any file is touched.
  // The start script's content before and after shows that nothing was written there.
  EXPECT_EQ(post("/project/teachFileUpdate", "{\"file\":\"../../../bin/lua/zelor\"}").body, kFalse);
  EXPECT_EQ(readWholeFile(startScript), scriptBefore);
  EXPECT_EQ(post("/project/teachFileDelete", "{\"file\":\"../../../bin/lua/zelor\"}").body, kFalse);
  // A missing body, broken JSON, a missing file key and a non-text file each answer 500 on both
  // routes.
  for (const char* body : {"", "{x", "{}", "{\"file\": 3}"}) {
    EXPECT_EQ(post("/project/teachFileUpdate", body).status, 500) << body;
    EXPECT_EQ(post("/project/teachFileDelete", body).status, 500) << body;
  }
  EXPECT_EQ(get("/project/teachFileUpdate").body, kRefused);

  EXPECT_EQ(post("/project/teachFileDelete", "{\"file\":\"demo/point.json\"}").body, kTrue);
  // After the delete the generated Lua file is gone.
  EXPECT_NE(access(lua.c_str(), F_OK), 0);

  // In auto nothing is converted.
  toAuto();
  // In auto the update is refused with kRefusedInAuto, and the Lua file removed above is not
  // recreated.
  EXPECT_EQ(post("/project/teachFileUpdate", "{\"file\":\"demo/point.json\"}").body, kRefusedInAuto);
  EXPECT_NE(access(lua.c_str(), F_OK), 0);

  // Pallet matrix.
  const std::string matrix = ProjectFiles::path("process/pallet/matrixParams.json");
  // With the matrix file removed, GET answers 204 "no content" instead of an empty object.
  unlink(matrix.c_str());
  HttpReply r = get("/process/pallet/matrixParams");
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.reason, "no content");
  // "%s" is a literal name and must come back as the same two characters. The post itself answers
  // 200 with an empty body.
  r = post("/process/pallet/matrixParams", "{\"rows\": 2, \"name\": \"%s\"}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(parseJson(get("/process/pallet/matrixParams").body)["rows"].asInt(), 2);
  EXPECT_EQ(parseJson(get("/process/pallet/matrixParams").body)["name"].asString(), "%s");
  EXPECT_EQ(post("/process/pallet/matrixParams", "{x").status, 500);
  // The broken post before this one left the stored rows at 2.
  EXPECT_EQ(parseJson(readWholeFile(matrix))["rows"].asInt(), 2);
  EXPECT_EQ(get("/process/pallet/other").status, 500);
  EXPECT_EQ(get("/process/pallet").status, 500);
  unlink(matrix.c_str());
  stop();
  // The Lua file and the project folder are removed only after stop, with the server no longer
  // running.
  unlink(lua.c_str());
  rmdir(demo.c_str());
}

TEST_F(SettingsRoutes, VersionPropertiesDriverAndCommonSettings) {
  startDrained();
  AxesGroupRef& g = records().axesGroup;
  // Only the first servo word is nonzero. The other expected texts show what the route makes of
  // zero words and of the IO board word.
  storeRecord(g.m_ServoVersion[0], 0x21431000);
  storeRecord(g.m_ServoVersion[1], 0);
  storeRecord(g.m_IoBoardVersion, 0x1234);
  const Json::Value version = parseJson(post("/settings/version", "{}").body);
  EXPECT_EQ(version["servo1"], "4.3.2.1");
  EXPECT_EQ(version["servo2"], "0.0.1.0");
  EXPECT_EQ(version["servo3"], "0.0.0.0");
  EXPECT_EQ(version["servo4"], "0.0.0.0");
  EXPECT_EQ(version["unio"], "1.2.3.4");
  EXPECT_EQ(version["control"], "1.5.9.0-stable-9f5fce1e-2305311421");
  // The algorithm version comes from the motion library, so only its shape is checked: three
  // dot-separated integers, each of which may be negative.
  EXPECT_TRUE(std::regex_match(version["algs"].asString(), std::regex("-?[0-9]+\\.-?[0-9]+\\.-?[0-9]+")));
  EXPECT_EQ(get("/settings/version").body, kRefused);

  // The controller type is compared as exact text, including the indentation and trailing newline
  // of the pretty-printed JSON.
  EXPECT_EQ(get("/properties/controllerType").body, "{\n   \"name\" : \"W7Pro\",\n   \"version\" : 1\n}\n");
  EXPECT_EQ(post("/properties/controllerType", "{}").body, kFalse);

  // Set 11 is the first of the user's drive parameters.
  const std::string driverFolder = ProjectFiles::path("settings/driver");
  // The driver folder must not exist before the test; the assert stops the test if it does.
  ASSERT_EQ(mkdir(driverFolder.c_str(), 0755), 0);
  files_.write("settings/driver/userParams.json", "[{\"velocityP\": [1, 2, 3, 4, 5, 6]}]");
  EXPECT_EQ(post("/settings/driver/userParam", "{\"index\": 11}").body, kTrue);
  EXPECT_EQ(get("/settings/driver/userParam").body, "{\"index\":11}");
  EXPECT_EQ(post("/settings/driver/userParam", "{}").body, kTrue) << "no index changes nothing";
  // The file holds a single set. A text, the lowest int, a fraction, 12 and -1 each answer 500,
  // and the stored index stays 11 after each.
  for (const char* body : {"{\"index\": \"x\"}", "{\"index\": -2147483648}", "{\"index\": 2.5}",
                           "{\"index\": 12}", "{\"index\": -1}"}) {
    EXPECT_EQ(post("/settings/driver/userParam", body).status, 500) << body;
    EXPECT_EQ(get("/settings/driver/userParam").body, "{\"index\":11}") << body;
  }
  EXPECT_EQ(post("/settings/driver/other", "{\"index\": 4}").body, kFalse);
  // The GET on /settings/driver answers the stored index, and the post to /settings/driver/other
  // answers false.
  EXPECT_EQ(get("/settings/driver").body, "{\"index\":11}");
  unlink(ProjectFiles::path("settings/driver/userParams.json").c_str());
  rmdir(driverFolder.c_str());
  // With the folder and file gone, a broken body still answers 500.
  EXPECT_EQ(post("/settings/driver/userParam", "{x").status, 500);

  std::size_t from = mark();
  EXPECT_EQ(post("/settings/common", "{}").body, kTrue);
  // The common settings post sends exactly one packet 52, and GET is refused.
  EXPECT_EQ(since(from, 52).size(), 1u);
  EXPECT_EQ(get("/settings/common").body, kRefused);
  EXPECT_EQ(post("/settings/coordinate/user", "{}").body, kTrue);
  EXPECT_EQ(get("/settings/coordinate/user").body, kRefused);
  stop();
}

TEST_F(SettingsRoutes, TeachAndPlaybackParameters) {
  startDrained();
  enableManual();
  std::size_t from = mark();
  // Before step jog mode is chosen, an inch setting is accepted but no packet 74 goes out.
  EXPECT_EQ(post("/settings/teach/inch", "{\"angle\": 5}").body, kTrue);
  EXPECT_TRUE(since(from, 74).empty());
  EXPECT_EQ(post("/interface/jogMode", "{\"jogMode\":\"step\"}").body, "{\"value\":true}");
  from = mark();
  EXPECT_EQ(post("/settings/teach/inch", "{\"distance\": 2, \"angle\": 5}").body, kTrue);
  const auto inch = since(from, 74);
  ASSERT_EQ(inch.size(), 1u);
  // Packet 74 carries a 1 in its first word, then the angle as a float at byte 4 and the distance
  // at byte 8.
  EXPECT_EQ(paramAt<std::uint32_t>(inch[0], 0), 1u);
  EXPECT_EQ(paramAt<float>(inch[0], 4), 5.0f);
  EXPECT_EQ(paramAt<float>(inch[0], 8), 2.0f);

  from = mark();
  EXPECT_EQ(post("/settings/teach/joint", "{}").body, kTrue);
  EXPECT_EQ(post("/settings/teach/coordinate", "{}").body, kTrue);
  // The joint and coordinate teach posts send one packet 70 and one packet 71.
  EXPECT_EQ(since(from, 70).size(), 1u);
  EXPECT_EQ(since(from, 71).size(), 1u);

  // Auxiliary joint files, through the /project link.
  keep("settings/playback/auxJoint.json");
  keep("settings/teach/auxJoint.json");
  from = mark();
  EXPECT_EQ(post("/settings/playback/auxJoint", "{\"speed\": 12}").body, kTrue);
  EXPECT_EQ(parseJson(readWholeFile(ProjectFiles::path("settings/playback/auxJoint.json")))["speed"].asInt(), 12);
  // A playback aux-joint post writes the file and sends one packet 225 whose first word is 22. The
  // broken post after it sends none.
  const auto reload = since(from, 225);
  ASSERT_EQ(reload.size(), 1u);
  EXPECT_EQ(paramAt<std::uint32_t>(reload[0], 0), 22u);
  EXPECT_EQ(parseJson(get("/settings/playback/auxJoint").body)["speed"].asInt(), 12);
  from = mark();
  EXPECT_EQ(post("/settings/playback/auxJoint", "{x").status, 500);
  EXPECT_TRUE(since(from, 225).empty());
  EXPECT_EQ(post("/settings/teach/auxJoint", "{\"speed\": 7}").body, kTrue);
  EXPECT_EQ(parseJson(get("/settings/teach/auxJoint").body)["speed"].asInt(), 7);
  // A GET on a teach setting answers an empty body, while PUT answers kRefused.
  EXPECT_EQ(get("/settings/teach/joint").body, "");
  EXPECT_EQ(httpRequest(kDataPort, "PUT", "/settings/teach/joint", "{}").body, kRefused);

  // In auto the teach settings are refused, playback still goes out.
  toAuto();
  from = mark();
  // In auto, teach settings are refused and no packet 70 goes out. The playback joint and
  // coordinate posts still send one packet 80 and one packet 81.
  EXPECT_EQ(post("/settings/teach/joint", "{}").body, kRefusedInAuto);
  EXPECT_TRUE(since(from, 70).empty());
  EXPECT_EQ(post("/settings/playback/joint", "{}").body, kTrue);
  EXPECT_EQ(post("/settings/playback/coordinate", "{}").body, kTrue);
  EXPECT_EQ(post("/settings/playback/arch", "{}").body, kTrue);
  EXPECT_EQ(since(from, 80).size(), 1u);
  EXPECT_EQ(since(from, 81).size(), 1u);
  stop();
}

// Dates and times that are no day of the calendar or no time of day are
// refused before any command runs; the shell's texts are checked the same way.
TEST_F(SettingsRoutes, ClockSettingRefusesWhatIsNoDateOrTimeBeforeAnythingRuns) {
  startDrained();
  const std::vector<std::string> bodies = {
      R"({"date": "9999-99-99", "time": "12:00:00"})",
      R"({"date": "2026-02-30", "time": "12:00:00"})",
      R"({"date": "2026-02-29"})",
      R"({"date": "2026-13-01", "time": "12:00:00"})",
      R"({"date": "2026-03-04", "time": "25:00:00"})",
      R"({"date": "2026-03-04", "time": "12:60"})",
      R"({"time": "23:59:60"})",
      R"({"date": "garbage", "time": "12:00:00"})",
      R"({"date": "2026-03-04", "time": "garbage"})",
      R"({"date": "", "time": "12:00:00"})",
      R"({"date": "2026-03-04", "time": ""})",
      R"({"date": "", "time": ""})",
      R"({"date": "2024-05-01\";reboot;\"", "time": "12:00:00"})",
      R"j({"date": "2024-05-01", "time": "12:00$(reboot)"})j",
      R"({"date": 5})",
      "{}",
      R"({"date": null, "time": null})",
      "{x",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    clearHostToolsLog();
    // Each case must answer 500 with no "true" in the body and leave the host-tool log empty.
    const HttpReply r = post("/settings/systemTime", body);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body.find("true"), std::string::npos) << r.body;
    EXPECT_EQ(hostToolsLog(), "");
  }
  EXPECT_EQ(get("/settings/systemTime").body, kRefused);
  stop();
}

// The host-tool stand-in of date refuses to set the clock: the route says so.
TEST_F(SettingsRoutes, ClockSettingThatDateRefusesAnswersFalse) {
  startDrained();
  for (const char* body : {R"({"date": "2026-03-04", "time": "12:00:00"})", R"({"date": "2024-02-29"})",
                           R"({"time": "23:59"})"}) {
    SCOPED_TRACE(body);
    clearHostToolsLog();
    EXPECT_EQ(post("/settings/systemTime", body).body, kTextFalse);
    const std::string log = hostToolsLog();
    EXPECT_NE(log.find("date -s "), std::string::npos) << log;
    // The hardware clock is not written from a clock that was not set.
    EXPECT_EQ(log.find("hwclock"), std::string::npos) << log;
  }
  clearHostToolsLog();
  post("/settings/systemTime", R"({"date": "2026-03-04", "time": "12:00:00"})");
  // The date and the time are passed as two arguments to date -s, in that order, separated by one
  // space.
  EXPECT_NE(hostToolsLog().find("date -s 2026-03-04 12:00:00\n"), std::string::npos) << hostToolsLog();
  stop();
}

// With a date and hwclock that do their work, the route answers true; with
// an hwclock that fails, false.
TEST_F(SettingsRoutes, ClockSettingAnswersWhatTheCommandsDid) {
  const std::string tools = "/tmp/clock_tools";
  std::filesystem::create_directories(tools);
  // Writes a shell script that appends its own name and arguments to the host-tool log and exits
  // with the given status. Rewriting a script changes what the next command run gets, without
  // restarting the server.
  const auto tool = [&](const char* name, int status) {
    const std::string path = tools + "/" + name;
    std::ofstream(path, std::ios::trunc) << "#!/bin/sh\necho \"" << name
                                         << " $*\" >> \"$ZELOR_HOST_TOOLS_LOG\"\nexit " << status << "\n";
    chmod(path.c_str(), 0755);
  };
  tool("date", 0);
  tool("hwclock", 0);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (tools + ":" + path).c_str(), 1);
  start();
  setenv("PATH", path.c_str(), 1);

  clearHostToolsLog();
  EXPECT_EQ(post("/settings/systemTime", R"({"date": "2026-03-04", "time": "12:00:00"})").body, kTextTrue);
  // On success date runs first and hwclock -w after it, and the answer is the text "true".
  EXPECT_EQ(hostToolsLog(), "date -s 2026-03-04 12:00:00\nhwclock -w\n");

  tool("hwclock", 1);
  clearHostToolsLog();
  // A new time is posted because hwclock now exits with 1; date still runs, and the answer is
  // "false".
  EXPECT_EQ(post("/settings/systemTime", R"({"date": "2026-03-04", "time": "12:00:01"})").body, kTextFalse);
  EXPECT_EQ(hostToolsLog(), "date -s 2026-03-04 12:00:01\nhwclock -w\n");
  stop();
  std::filesystem::remove_all(tools);
}

TEST_F(SettingsRoutes, WorkTimeEnablingModeCollisionAndBrakes) {
  startDrained();
  enableManual();
  AxesGroupRef& g = records().axesGroup;
  storeRecord(g.m_EnableState, 0);
  // With the enable state at 0, the exchange must report controlMode "disable" before the test
  // goes on.
  ASSERT_TRUE(
      pollUntil([&] { return parseJson(get("/protocol/exchange").body)["controlMode"] == "disable"; }, kEventDeadline));
  // From here on the monitor leaves the switch state to the routes.
  ASSERT_EQ(post("/interface/hardware", "{\"enable\": true}").status, 200);

  // Work time: the exact text; servo time stands still while disabled.
  const std::regex format(
      "\\{\"powerOnTime\":\\{\"days\":([0-9]+),\"hour\":([0-9]+),\"min\":([0-9]+),\"sec\":([0-9]+) \\},"
      "\"servoEnableTime\":\\{\"days\":[0-9]+,\"hour\":[0-9]+,\"min\":[0-9]+,\"sec\":[0-9]+\\}\\}");
  const auto servoPart = [](const std::string& text) { return text.substr(text.find("servoEnableTime")); };
  const std::string first = get("/settings/workTimeRec").body;
  ASSERT_TRUE(std::regex_match(first, format)) << first;
  std::string later;
  // Polls until the power-on part changes. The servo-enable part must stay as it was, because the
  // servo is disabled the whole time.
  ASSERT_TRUE(pollUntil(
      [&] {
        later = get("/settings/workTimeRec").body;
        return later.substr(0, later.find("servoEnableTime")) != first.substr(0, first.find("servoEnableTime"));
      },
      kEventDeadline));
  EXPECT_EQ(servoPart(later), servoPart(first));
  EXPECT_EQ(post("/settings/workTimeRec", "{}").body, kTextTrue);
  const std::string reset = get("/settings/workTimeRec").body;
  // After the reset both counters start again from zero. Power-on seconds are not pinned, since
  // they may already have ticked.
  EXPECT_EQ(reset.rfind("{\"powerOnTime\":{\"days\":0,\"hour\":0,\"min\":0,", 0), 0u) << reset;
  EXPECT_NE(reset.find("\"servoEnableTime\":{\"days\":0,\"hour\":0,\"min\":0,\"sec\":0}"), std::string::npos) << reset;
  EXPECT_EQ(httpRequest(kDataPort, "PUT", "/settings/workTimeRec", "{}").body, kRefused);

  // Enabling mode.
  EXPECT_EQ(post("/settings/controlMode", "{\"controlMode\": \"enable\"}").body, kTextTrue);
  EXPECT_EQ(parseJson(get("/protocol/exchange").body)["controlMode"], "enable");
  EXPECT_EQ(post("/panel/dragTeach", "{\"value\": \"true\"}").body, kTrue);
  std::size_t from = mark();
  // With drag teach on, enabling again answers "false". One write of packet 43 with byte 1 goes
  // out, and the drag mode word reads 2.
  EXPECT_EQ(post("/settings/controlMode", "{\"controlMode\": \"enable\"}").body, kTextFalse);
  auto drag = since(from, 43);
  // Leaving drag reads the kernel's drag state first; the write is the command.
  std::erase_if(drag, [](const rec::LoggedPacket& p) { return (p.ctrl & 1) == 0; });
  ASSERT_EQ(drag.size(), 1u);
  EXPECT_EQ(drag[0].params, std::vector<std::uint8_t>{1});
  EXPECT_EQ(robotMap::instance().loadWord(robot_map::kDragMode), 2);
  EXPECT_EQ(post("/settings/controlMode", "{\"controlMode\": \"disable\"}").body, kTextTrue);
  // A numeric controlMode answers "false", while a body without controlMode answers 500.
  EXPECT_EQ(post("/settings/controlMode", "{\"controlMode\": 1}").body, kTextFalse);
  EXPECT_EQ(post("/settings/controlMode", "{\"other\": 1}").status, 500);
  EXPECT_EQ(get("/settings/controlMode").body, kRefused);

  // Collision reset with a stopping collision reaction.
  files_.write("settings/function/collisionDect.json",
               "{\"value\": true, \"mode\": 0, \"level\": 1, \"resumeType\": 0, \"stopType\": 1}");
  // The collision settings are loaded from the file first, so that the reset below runs with
  // stopType 1.
  EXPECT_EQ(post("/settings/function/collisionDect", "{}").body, kTrue);
  robotMap& map = robotMap::instance();
  storeRecord(g.m_CollisionWord, 2);
  map.storeWord(robot_map::kScriptStatus, 1);
  // A reset with a stopping reaction clears both the collision word and the script status word.
  EXPECT_EQ(post("/interface/resetCollision", "{}").body, kTrue);
  EXPECT_EQ(std::atomic_ref<std::uint32_t>(g.m_CollisionWord).load(), 0u);
  EXPECT_EQ(map.loadWord(robot_map::kScriptStatus), 0);
  EXPECT_EQ(get("/interface/resetCollision").body, kFalse);

  // Brake bits.
  const auto word = [&](int axis) { return std::atomic_ref<std::uint32_t>(g.m_Joints[axis].m_ControlWord).load(); };
  storeRecord(g.m_Joints[3].m_ControlWord, 0);
  EXPECT_EQ(post("/interface/jointBrake", "{\"jointBrake\": true}").body, kTextTrue);
  // Joint brake on sets both bits of mask 0x300 on axis 3. Joint brake off leaves only 0x200.
  EXPECT_EQ(word(3) & 0x300u, 0x300u);
  EXPECT_EQ(post("/interface/jointBrake", "{\"jointBrake\": false}").body, kTextTrue);
  EXPECT_EQ(word(3) & 0x300u, 0x200u);
  EXPECT_EQ(post("/interface/dynamicBrake", "{\"dynamicBrake\": true}").body, kTextTrue);
  // The dynamic brake sets bit 0x200 on axes 1 to 3, and axis 0 is left without it.
  for (int axis = 1; axis < 4; ++axis) EXPECT_EQ(word(axis) & 0x200u, 0x200u) << axis;
  EXPECT_EQ(word(0) & 0x200u, 0u);
  EXPECT_EQ(post("/interface/dynamicBrake", "{\"dynamicBrake\": false}").body, kTextTrue);
  for (int axis = 1; axis < 4; ++axis) EXPECT_EQ(word(axis) & 0x200u, 0u) << axis;
  EXPECT_EQ(post("/interface/jointBrake", "{\"jointBrake\": 1}").status, 500);
  // A GET on dynamicBrake answers the text "false".
  EXPECT_EQ(get("/interface/dynamicBrake").body, kTextFalse);
  stop();
}

// The real motion library answers the posture conversions.
class PostureWithKernel : public RecordingHost {
 protected:
  void startRealKernel() {
    // Starts the data server host with the --collision-flag argument. It waits first for "Quillon
    // started" in the FIFO log, then for an HTTP answer on /properties/axis, and prints the host's
    // error log on a timeout.
    host_ = std::make_unique<ChildProcess>(dataServerHostCommand(kKey, {"--collision-flag"}));
    ASSERT_TRUE(pollUntil([] { return readWholeFile(kHostFifoLog).find("Quillon started") != std::string::npos; },
                          kStartUpDeadline))
        << readWholeFile(kHostErr);
    ASSERT_TRUE(waitForHttp(kDataPort, "/properties/axis", kStartUpMs)) << readWholeFile(kHostErr);
  }
};

TEST_F(PostureWithKernel, ForwardAndInverseConversions) {
  startRealKernel();
  const Json::Value forward =
      parseJson(post("/settings/function/postureCalc", "{\"mode\":2,\"tool\":0,\"user\":0,\"rawData\":[0,0,0,0]}").body);
  EXPECT_EQ(forward["status"], true);
  ASSERT_EQ(forward["value"].size(), 4u);
  // For all-zero joints the forward conversion must give 400 as its first value, within 1e-3.
  EXPECT_NEAR(forward["value"][0].asDouble(), 400.0, 1e-3);

  const Json::Value back = parseJson(
      post("/settings/function/postureCalc", "{\"mode\":1,\"tool\":0,\"user\":0,\"rawData\":[400,0,0,0]}").body);
  EXPECT_EQ(back["status"], true);

  // An inverse conversion for a point out of reach answers status false, where the reachable point
  // above answered true.
  const Json::Value unreachable = parseJson(
      post("/settings/function/postureCalc", "{\"mode\":1,\"tool\":0,\"user\":0,\"rawData\":[5000,5000,0,0]}").body);
  EXPECT_EQ(unreachable["status"], false);
  stop();
}

}  // namespace ZELOR_TEST_UNIT
