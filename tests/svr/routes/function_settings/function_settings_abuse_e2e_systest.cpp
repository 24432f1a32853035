// The data port's function-settings routes against bodies the controller
// could not use: each is refused with {"status":false} before anything is
// written or reloaded, the old file stays, and the text commands keep working.
// Arguments outside their documented range, on the data port and the command
// ports, are refused; a teach-point conversion that fails keeps the old file.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/clients/http_client.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Full path of a file in the project's settings/function folder.
std::string functionFile(const std::string& name) {
  return std::string(zelor::paths::kProjectDir) + "/settings/function/" + name;
}

// One settings route: the bodies its reader cannot use, and a good body that must be stored as
// sent.
struct Route {
  const char* sub;   // settings/function/<sub>
  const char* file;  // the file it stores
  std::vector<std::string> bad;  // bodies its reader cannot use, besides the common ones
  std::string good;
};

// Opening with mode "w" truncates the file. ASSERT_NE returns only from this helper, so callers go
// on after a failed open.
void writeFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// Inside the default project's limits, as the run command starts.
constexpr const char* kStartJoints = "0,-90,-50,0";

class FunctionSettingsAbuse : public WholeStack {
 protected:
  // The command port must still echo ClearError() with code 0; after names what was sent just
  // before, for the failure message.
  void expectTextCommandsServed(const std::string& after) {
    EXPECT_EQ(command(29999, "ClearError()", "0,{},ClearError();", kEventDeadline), "0,{},ClearError();") << after;
  }
};

TEST_F(FunctionSettingsAbuse, BodiesTheReadersCannotUseAreRefusedAndTheOldFileKept) {
  ASSERT_NO_FATAL_FAILURE(start(kStartJoints));
  // These non-object or empty-object bodies are refused by all four routes, before each route's
  // own bad bodies.
  const std::vector<std::string> common = {"null", "1", "\"s\"", "{}", "[null,null]", "[]", "true"};
  const std::vector<Route> routes = {
      {"remoteControl",
       "remoteControl.json",
       {R"({"name":"p"})", R"({"mode":"tcp"})", R"({"name":"p","mode":"bogus"})", R"({"name":1,"mode":"tcp"})",
        R"({"name":"p","mode":3})", R"({"name":null,"mode":"tcp"})"},
       R"({"name":"","mode":"tcp"})"},
      {"ioctrl",
       "ioctrl.json",
       {R"({"in":{}})", R"({"in":[],"out":{}})", R"({"in":{"stop_pin":"14"},"out":{}})",
        R"({"in":{"start_pin":-1},"out":{}})", R"({"in":{"start_pin":1001},"out":{}})",
        R"({"in":{},"out":{"readystatus":1000}})", R"({"in":{},"out":{},"triggermode":7})",
        R"({"in":{},"out":{},"triggermode":"1"})", R"({"in":{"pause_pin":2.5},"out":{}})"},
       R"({"in":{"clear_alarm":11,"continue":12,"pause_pin":13,"stop_pin":14,"start_pin":15,"emergencystop":16},)"
       R"("out":{"readystatus":13,"pausestatus":14,"alarmstatus":15,"runstatus":16,"collisionStatus":0}})"},
      {"modbusctrl",
       "modbusctrl.json",
       {R"({"hold":[]})", R"({"hold":{"optionproject":"a","projectlist":[]}})",
        R"({"hold":{"optionproject":-1,"projectlist":[1]}})",
        R"({"hold":{"optionproject":-1,"projectlist":[{"value":"1","name":"p"}]}})",
        R"({"hold":{"optionproject":10000,"projectlist":[]}})", R"({"coils":{"start_pin":10000}})",
        R"({"inBits":{"readystatus":-2}})", R"({"coils":{"start_pin":0},"triggermode":-1})"},
       R"({"hold":{"optionproject":-1,"projectlist":[{"value":1,"name":"p1"}]}})"},
      {"safeSignal",
       "extEStop.json",
       {R"({"in":[]})", R"({"in":{"userStop1":65}})", R"({"in":{"safeStop1":-1}})", R"({"in":{"userStop2":"1"}})"},
       R"({"in":{"userStop1":0,"safeStop1":0,"userStop2":0,"safeStop2":0}})"},
  };
  for (const Route& route : routes) {
    const std::string path = functionFile(route.file);
    // Snapshot of the file, to prove each refused body leaves it byte for byte.
    const std::string before = readFile(path);
    std::vector<std::string> bodies = common;
    bodies.insert(bodies.end(), route.bad.begin(), route.bad.end());
    for (const std::string& body : bodies) {
      SCOPED_TRACE(std::string(route.sub) + " <- " + body);
      const HttpReply r =
          httpRequest(kDataPort, "POST", std::string("/settings/function/") + route.sub, body, kEventMs);
      EXPECT_EQ(r.status, 400) << r.headers << r.body;
      EXPECT_EQ(r.body, "{\"status\":false}");
      // The file must match byte for byte, so a refused body cannot have been half written.
      EXPECT_EQ(readFile(path), before) << "a refused body changed the file";
      expectTextCommandsServed(body);
    }
    SCOPED_TRACE(std::string(route.sub) + " <- " + route.good);
    // The good body gets a longer 10 s timeout, since it is written and reloaded.
    const HttpReply ok = httpRequest(kDataPort, "POST", std::string("/settings/function/") + route.sub, route.good,
                                     10000);
    EXPECT_EQ(ok.status, 200) << ok.headers << ok.body;
    EXPECT_EQ(ok.body, "{\"status\":true}");
    // The stored file and the sent body are compared as rapidjson values, where objects are equal
    // regardless of member order or spacing.
    rapidjson::Document stored;
    stored.Parse(readFile(path).c_str());
    rapidjson::Document sent;
    sent.Parse(route.good.c_str());
    EXPECT_TRUE(stored == sent) << readFile(path);
    expectTextCommandsServed(route.good);
  }
}

// An argument present but outside what the route documents is refused (HTTP
// 500, the reason naming it) and changes nothing; the routes still take good
// ones. A zero byte inside a number fails the command ports' number check.
TEST_F(FunctionSettingsAbuse, ArgumentsOutsideTheirRangeAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start(kStartJoints));
  // The driver set before the refused indices, compared again afterwards.
  const std::string levelBefore = httpRequest(kDataPort, "GET", "/settings/driver/userParam", "", kEventMs).body;
  struct Row {
    const char* path;
    std::string body;
    // When this is non-null the reply's reason must contain the member name in double quotes.
    const char* named;  // the member the refusal names; null: accepted
  };
  const std::vector<Row> rows = {
      {"/settings/driver/userParam", R"({"index":99})", "index"},
      {"/settings/driver/userParam", R"({"index":-1})", "index"},
      {"/settings/driver/userParam", R"({"index":11})", "index"},  // no settings/driver/userParams.json
      {"/settings/driver/userParam", R"({"index":"x"})", "index"},
      {"/settings/driver/userParam", R"({"index":2.5})", "index"},
      {"/settings/teach/inch", R"({"distance":"x"})", "distance"},
      {"/settings/teach/inch", R"({"distance":1,"angle":[]})", "angle"},
      {"/interface/listenSensor", R"({"conveyor_index":0,"cmd":"bogus"})", "cmd"},
      {"/interface/listenSensor", R"({"conveyor_index":0,"cmd":1})", "cmd"},
      {"/settings/teach/inch", R"({"distance":1,"angle":2})", nullptr},
      {"/interface/listenSensor", R"({"conveyor_index":0,"cmd":"stop"})", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " <- " + row.body);
    const HttpReply r = httpRequest(kDataPort, "POST", row.path, row.body, kEventMs);
    // An accepted row needs 200, a status member and no "false" anywhere in the body.
    if (row.named == nullptr) {
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_NE(r.body.find("\"status\":"), std::string::npos) << r.body;
      EXPECT_EQ(r.body.find("false"), std::string::npos) << r.body;
      continue;
    }
    EXPECT_EQ(r.status, 500) << r.body;
    rapidjson::Document reply;
    reply.Parse(r.body.c_str());
    // Each check is needed, because without it the indexing below would act on a missing or
    // non-string member.
    if (!reply.IsObject() || !reply.HasMember("status") || !reply["status"].IsFalse() || !reply.HasMember("reason") ||
        !reply["reason"].IsString()) {
      ADD_FAILURE() << "not refused: " << r.body;
      continue;
    }
    EXPECT_NE(std::string(reply["reason"].GetString()).find(std::string("\"") + row.named + "\""), std::string::npos)
        << r.body;
  }
  // None of the refused indices, including 11, may become the driver set.
  EXPECT_EQ(httpRequest(kDataPort, "GET", "/settings/driver/userParam", "", kEventMs).body, levelBefore)
      << "a refused index became the driver set";
  // The shipped drive parameters hold set 1.
  EXPECT_EQ(httpRequest(kDataPort, "POST", "/settings/driver/userParam", R"({"index":1})", kEventMs).body,
            "{\"status\":true}");
  EXPECT_EQ(httpRequest(kDataPort, "GET", "/settings/driver/userParam", "", kEventMs).body, "{\"index\":1}");

  // The explicit length keeps the zero byte inside 250; a const char* constructor would stop the
  // string there.
  const std::string movj("MovJ(250\0,50,0,0)", 18);
  // Port 30003 must answer -30001 with the command echoed.
  const std::string reply = command(30003, movj, "-30001,{}," + movj + ";", kEventDeadline);
  // rfind with position 0 is a prefix test.
  EXPECT_EQ(reply.rfind("-30001,{},", 0), 0u) << "a number holding a zero byte passed: " << reply;
  expectTextCommandsServed("MovJ with a zero byte");
}

// A teach-point file that is cut or missing is no success, and the Lua file
// the programs read keeps its points byte for byte.
TEST_F(FunctionSettingsAbuse, ATeachPointConversionThatFailsKeepsTheOldLuaFile) {
  const std::string folder = std::string(zelor::paths::kProjectDir) + "/project/abuse";
  const std::string points = folder + "/point.json";
  const std::string lua = points + ".lua";
  // mkdir fails if the folder is left from an earlier run, which stops the test before the files
  // are touched.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string good =
      R"([{"name":"P1","armOrientation":"left","coordinate":[1,2,3,4,0,0],"tool":0,"user":0}])";
  writeFile(points, good);
  ASSERT_NO_FATAL_FAILURE(start(kStartJoints));
  const std::string body = R"({"file":"abuse/point.json"})";
  HttpReply r = httpRequest(kDataPort, "POST", "/project/teachFileUpdate", body, kEventMs);
  // A first good conversion produces the Lua file that the failures must preserve.
  ASSERT_EQ(r.body, "{\"status\":true}") << r.status;
  const std::string before = readFile(lua);
  ASSERT_NE(before.find("P1={"), std::string::npos) << before;

  for (const char* what : {"cut", "missing"}) {
    SCOPED_TRACE(what);
    if (std::string(what) == "cut") {
      // Half the text is JSON that does not parse.
      writeFile(points, good.substr(0, good.size() / 2));
    } else {
      ASSERT_EQ(unlink(points.c_str()), 0);
    }
    r = httpRequest(kDataPort, "POST", "/project/teachFileUpdate", body, kEventMs);
    EXPECT_EQ(r.body, "{\"status\":false}") << r.status;
    EXPECT_EQ(readFile(lua), before) << "the teach points were lost";
  }
  // A file that never existed must report false and create no Lua file.
  r = httpRequest(kDataPort, "POST", "/project/teachFileUpdate", R"({"file":"abuse/none.json"})", kEventMs);
  EXPECT_EQ(r.body, "{\"status\":false}") << r.status;
  EXPECT_NE(access((folder + "/none.json.lua").c_str(), F_OK), 0) << "a Lua file made from nothing";
  // Removes what the test made so the next run's mkdir succeeds.
  unlink(lua.c_str());
  unlink(points.c_str());
  rmdir(folder.c_str());
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
