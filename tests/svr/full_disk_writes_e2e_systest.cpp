// Every route and command that writes a settings or project file, through its
// port, with the settings, process and project folders on a disk that has no
// room left: each answers its failure reply, every file keeps its bytes and
// nothing is left beside them; with room again, the same request is answered
// success and stores what it was given.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "install_paths.h"
#include "tests/clients/file_server_client.h"
#include "tests/harness/parse_json.h"
#include "tests/harness/full_disk.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives every writer of a settings or project file through its own port, first with the settings,
// process and project folders on a filled disk, then with room. Each Case bundles how to send the
// request and four checks: the reply on a full disk, the reply with room, what should be stored,
// and, optionally, what a reader sees after the failure. The fixture edits the frame tables and
// seeds files, mounts the three folders on one FullDisk, starts the stack and posts a known
// ethernet setting. The test fills the disk once, and each case refills it at its end, so the
// cases run in list order and each starts on a full disk.
constexpr const char* kTrue = R"({"status":true})";
constexpr const char* kFalse = R"({"status":false})";
// Size of the one disk that holds all three folders; fill() then takes what is left of it.
constexpr std::size_t kDiskBytes = 4 * 1024 * 1024;

// Absolute path under the project directory; relative has no leading slash, e.g.
// "settings/common.json" becomes kProjectDir + "/settings/common.json".
std::string project(const std::string& relative) { return std::string(zelor::paths::kProjectDir) + "/" + relative; }

// Writes a JSON value without line breaks, so a file read back from disk can be posted as a body
// and compared as one string.
std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// The stored file holds the document of `body`.
bool holds(const std::string& relative, const std::string& body) {
  // Compared as parsed documents, so key order and spacing in the file don't matter; a null stored
  // document never counts as holding, even for a body of "null".
  const Json::Value stored = parseJson(readFile(project(relative)));
  return !stored.isNull() && stored == parseJson(body);
}

// A reply: the HTTP status (0 for a text command) and the body or line.
struct Answer {
  int status = 0;
  std::string body;
};

// Status and body on one line for failure messages, e.g. "500 {"status":false}".
std::string shown(const Answer& a) { return std::to_string(a.status) + " " + a.body; }

// The failure of the data server's routes that answer 500: its body names
// the failure, never success.
bool failed500(const Answer& a) { return a.status == 500 && a.body.rfind(R"({"status":false)", 0) == 0; }

// One writer under test; per case the checks run as send, failed, unchanged when set, then, after
// the disk is emptied, send again, succeeded and stored.
struct Case {
  const char* name;
  std::function<Answer()> send;
  std::function<bool(const Answer&)> failed;     // the reply on a full disk
  std::function<bool(const Answer&)> succeeded;  // with room
  std::function<bool()> stored;                  // what the success stored
  std::function<bool()> unchanged;               // what a reader sees after the failure; null: nothing more
};

class FullDiskWrites : public WholeStack {
 protected:
  // The stack is torn down first, so its servers stop while the folders are still on the small
  // disk; only then is disk_ destroyed.
  void TearDown() override {
    WholeStack::TearDown();
    disk_.reset();
  }

  // The project's files as the cases need them, then the three folders on
  // their own small disk, then the stack.
  void SetUpStack() {
    // Enables frames 1 and 2 in both coordinate tables, because the exchange case selects frame 1
    // and the tool and user cases select frame 2.
    for (const char* table : {"settings/coordinate/user.json", "settings/coordinate/tool.json"}) {
      Json::Value frames = parseJson(readFile(project(table)));
      // At least three entries, since indices 1 and 2 are written.
      ASSERT_TRUE(frames.isArray() && frames.size() >= 3) << table;
      frames[1]["enable"] = true;
      frames[2]["enable"] = true;
      writeFile(project(table), compact(frames));
    }
    // Seeds the files that the matrixParams, globalVar and teachFileUpdate cases overwrite or
    // read, before the folders go onto the small disk.
    fs::create_directories(project("process/pallet"));
    writeFile(project("process/pallet/matrixParams.json"), R"({"rows": 1, "cols": 1})");
    writeFile(project("project/globalVar.json"), R"({"g0": 0})");
    fs::create_directories(project("project/tp1"));
    // The point P1 that teachFileUpdate turns into a script; the stored check looks for "P1=" in a
    // .lua file of tp1.
    writeFile(project("project/tp1/point.json"),
              R"([{"name": "P1", "armOrientation": "left", "coordinate": [250, 50, 0, 0, 0, 0], "tool": 0, "user": 0}])");

    disk_ = std::make_unique<FullDisk>();
    std::string why;
    // All three folders share one disk of kDiskBytes; on failure the reason comes back in why.
    ASSERT_TRUE(disk_->mount({project("settings"), project("process"), project("project")}, kDiskBytes, why)) << why;
    ASSERT_NO_FATAL_FAILURE(start("0,-90,-50,0"));
    // The data server's settings file as a pendant left it.
    ASSERT_EQ(http("POST", "/interface/ethernet",
                   R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.255.255.0","gateway":"10.0.0.1"})")
                  .body,
              kTrue);
  }

  // Data-port request with the event time-out; only the status and body are kept.
  static Answer http(const char* method, const std::string& path, const std::string& body) {
    const HttpReply r = httpRequest(kDataPort, method, path, body, kEventMs);
    return {r.status, r.body};
  }
  // POST through curl with the body given; used for the file server's /file/write route.
  static Answer file(const std::string& uri, const std::string& body) {
    const Curl c = curl("POST", uri, &body);
    return {c.status, c.body};
  }
  static Answer text(int port, const std::string& line) {
    // The reply line becomes the body, and status stays 0 to mark a text reply.
    return {0, command(port, line, "-1,{}," + line + ";", 10s)};
  }

  // The exchange's view of the current frames.
  static std::pair<int, int> frames() {
    // Reports the pair as {user, tool}, the order in which the unchanged checks of the frame cases
    // compare it.
    const Json::Value v = parseJson(http("GET", "/protocol/exchange", "").body);
    return {v["userCoordinate"].asInt(), v["toolCoordinate"].asInt()};
  }

  // Created in SetUpStack and released in TearDown after the stack.
  std::unique_ptr<FullDisk> disk_;
};

TEST_F(FullDiskWrites, EveryWriterAnswersFailureKeepsEveryFileAndLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(SetUpStack());
  // Re-sends the file's current content in compact form, so a successful write stores the same
  // document and stored can compare it.
  const auto bodyOf = [](const char* relative) { return compact(parseJson(readFile(project(relative)))); };
  // Captures path and body by value, so each sender outlives this scope and can be called twice.
  const auto route = [](const char* path, std::string body) {
    return [path, body] { return http("POST", path, body); };
  };
  const auto ok200 = [](const Answer& a) { return a.status == 200 && a.body == kTrue; };
  // For routes whose success body isn't {"status":true}, only the 200 is checked.
  const auto plain200 = [](const Answer& a) { return a.status == 200; };
  const auto stores = [](const char* relative, std::string body) {
    return [relative, body] { return holds(relative, body); };
  };

  const std::string ioctrl = bodyOf("settings/function/ioctrl.json");
  const std::string modbusctrl = bodyOf("settings/function/modbusctrl.json");
  // A tcp mode with an empty name, which the remoteControl route accepts.
  const std::string remote = R"({"name":"","mode":"tcp"})";
  const std::string estop = bodyOf("settings/function/extEStop.json");
  // Differs from the seeded 1×1 matrix, so stored can tell the write happened.
  const std::string matrix = R"({"rows": 2, "cols": 3})";
  const std::string playbackAux = bodyOf("settings/playback/auxJoint.json");
  const std::string teachAux = bodyOf("settings/teach/auxJoint.json");
  const std::string structure = bodyOf("process/auxJoint/structure.json");
  const std::string auxSwitch = bodyOf("process/auxJoint/switch.json");
  const std::string vision = bodyOf("process/vision/params.json");
  // Differs from the seeded {"g0": 0}.
  const std::string globals = R"({"g1": 1})";
  // Differs from the setting SetUpStack posted, which the ethernet case's unchanged check expects
  // after the failure.
  const std::string ethernet = R"({"dhcp":false,"ip":"10.0.0.7","netmask":"255.255.0.0","gateway":"10.0.0.2"})";
  // Selects user and tool frame 1, both enabled in SetUpStack.
  const std::string exchange =
      R"({"controlMode":"disable","coordinate":"joint","jogMode":"jog","toolCoordinate":1,"userCoordinate":1,)"
      R"("alarms":false,"outputs":{"enable":false,"value":[]}})";
  const std::string common = R"({"ratio": 40})";

  // Order matters: the exchange case leaves frames {1, 1}, so the tool case's failure still sees
  // {1, 1}; its success sets tool to 2, so the user case's failure sees {1, 2}.
  const std::vector<Case> cases = {
      {"settings/function/ioctrl", route("/settings/function/ioctrl", ioctrl), failed500, ok200,
       stores("settings/function/ioctrl.json", ioctrl), nullptr},
      {"settings/function/modbusctrl", route("/settings/function/modbusctrl", modbusctrl), failed500, ok200,
       stores("settings/function/modbusctrl.json", modbusctrl), nullptr},
      {"settings/function/remoteControl", route("/settings/function/remoteControl", remote), failed500, ok200,
       stores("settings/function/remoteControl.json", remote), nullptr},
      {"settings/function/safeSignal", route("/settings/function/safeSignal", estop),
       [](const Answer& a) { return a.status == 200 && a.body == kFalse; }, ok200,
       stores("settings/function/extEStop.json", estop), nullptr},
      {"process/pallet/matrixParams", route("/process/pallet/matrixParams", matrix), failed500, plain200,
       stores("process/pallet/matrixParams.json", matrix), nullptr},
      {"settings/playback/auxJoint", route("/settings/playback/auxJoint", playbackAux), failed500, ok200,
       stores("settings/playback/auxJoint.json", playbackAux), nullptr},
      {"settings/teach/auxJoint", route("/settings/teach/auxJoint", teachAux), failed500, ok200,
       stores("settings/teach/auxJoint.json", teachAux), nullptr},
      {"process/auxJoint/structure", route("/process/auxJoint/structure", structure), failed500, ok200,
       stores("process/auxJoint/structure.json", structure), nullptr},
      {"process/auxJoint/switch", route("/process/auxJoint/switch", auxSwitch), failed500, ok200,
       stores("process/auxJoint/switch.json", auxSwitch), nullptr},
      {"process/vision/params", route("/process/vision/params", vision), failed500, ok200,
       stores("process/vision/params.json", vision), nullptr},
      {"debugger/globalVar", route("/debugger/globalVar", globals), failed500, plain200,
       stores("project/globalVar.json", globals), nullptr},
      {"interface/ethernet", route("/interface/ethernet", ethernet), failed500, ok200,
       [] {
         // Read back through the server's GET, not from the file.
         const Json::Value v = parseJson(http("GET", "/interface/ethernet", "").body);
         return v["ip"] == "10.0.0.7" && v["netmask"] == "255.255.0.0" && v["gateway"] == "10.0.0.2";
       },
       [] {
         // A GET reports what is stored.
         const Json::Value v = parseJson(http("GET", "/interface/ethernet", "").body);
         return v["dhcp"] == false && v["ip"] == "10.0.0.5" && v["netmask"] == "255.255.255.0" &&
                v["gateway"] == "10.0.0.1";
       }},
      {"protocol/exchange (frame selection)", route("/protocol/exchange", exchange),
       [](const Answer& a) {
         // On a full disk the exchange still answers 200, but it reports the frames it had, 0 and
         // 0.
         const Json::Value v = parseJson(a.body);
         return a.status == 200 && v["userCoordinate"] == 0 && v["toolCoordinate"] == 0;
       },
       [](const Answer& a) {
         const Json::Value v = parseJson(a.body);
         return a.status == 200 && v["userCoordinate"] == 1 && v["toolCoordinate"] == 1;
       },
       [] {
         // With room, the selection must also reach the config file, not only the reply.
         const Json::Value v = parseJson(readFile(project("settings/quillon/config.json")));
         return v["coordinate"]["user"] == 1 && v["coordinate"]["tool"] == 1;
       },
       [] { return frames() == std::pair<int, int>{0, 0}; }},
      {"interface/toolCoordinate", route("/interface/toolCoordinate", R"({"toolCoordinate": 2})"), failed500,
       [](const Answer& a) { return a.status == 200 && a.body == R"({"value":true})"; },
       [] { return parseJson(readFile(project("settings/quillon/config.json")))["coordinate"]["tool"] == 2; },
       [] { return frames() == std::pair<int, int>{1, 1}; }},
      {"interface/userCoordinate", route("/interface/userCoordinate", R"({"userCoordinate": 2})"), failed500,
       [](const Answer& a) { return a.status == 200 && a.body == R"({"value":true})"; },
       [] { return parseJson(readFile(project("settings/quillon/config.json")))["coordinate"]["user"] == 2; },
       [] { return frames() == std::pair<int, int>{1, 2}; }},
      {"project/teachFileUpdate", route("/project/teachFileUpdate", R"({"file":"tp1/point.json"})"),
       [](const Answer& a) { return a.status == 200 && a.body == kFalse; }, ok200,
       [] {
         // The generated script has no fixed name, so any .lua in tp1 that contains "P1=" counts
         // as stored.
         for (const auto& entry : fs::directory_iterator(project("project/tp1"))) {
           if (entry.path().extension() == ".lua" && readFile(entry.path().string()).find("P1=") != std::string::npos) {
             return true;
           }
         }
         return false;
       },
       nullptr},
      {"22001 file/write", [&] { return file("/file/write/settings/common.json", common); },
       [](const Answer& a) { return a.status == 500 && a.body == kFalse; }, ok200,
       stores("settings/common.json", common), nullptr},
      {"29999 SpeedFactor", [] { return text(29999, "SpeedFactor(10)"); },
       [](const Answer& a) { return a.body == "-1,{},SpeedFactor(10);"; },
       [](const Answer& a) { return a.body == "0,{},SpeedFactor(10);"; },
       [] { return parseJson(readFile(project("settings/common.json")))["ratio"] == 10; }, nullptr},
  };

  std::string why;
  // The first fill; each case refills at its end.
  ASSERT_TRUE(disk_->fill(why)) << why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every file on the small disk with its bytes, taken just before and just after the failing
    // send.
    const FullDisk::Snapshot before = disk_->snapshot();
    const Answer onFull = c.send();
    EXPECT_TRUE(c.failed(onFull)) << "on a full disk: " << shown(onFull);
    const FullDisk::Snapshot after = disk_->snapshot();
    // Each path found after the send must have existed before with the same bytes, so a partial or
    // temporary file left beside the target fails here.
    for (const auto& [path, bytes] : after) {
      const auto was = before.find(path);
      EXPECT_TRUE(was != before.end()) << path << " was left";
      if (was != before.end()) {
        EXPECT_EQ(bytes, was->second) << path << " changed";
      }
    }
    // The reverse check: a file that the failing write removed fails here.
    for (const auto& [path, bytes] : before) EXPECT_TRUE(after.count(path) == 1) << path << " is gone";
    // Only for cases that set unchanged; these read through the server rather than the disk.
    if (c.unchanged) {
      EXPECT_TRUE(c.unchanged()) << "what is stored is not what is reported";
    }

    // Frees the disk so that the same sender, called a second time, can succeed.
    disk_->empty();
    const Answer withRoom = c.send();
    EXPECT_TRUE(c.succeeded(withRoom)) << "with room: " << shown(withRoom);
    EXPECT_TRUE(c.stored()) << "with room, not stored";
    // ASSERT: if the disk can't be filled again, the cases that follow would prove nothing.
    ASSERT_TRUE(disk_->fill(why)) << why;
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
