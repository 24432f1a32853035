// The data port's function-settings routes against bodies the controller
// could not use: each is refused with {"status":false} before anything is
// written or reloaded, the old file stays, and the text commands keep working.
#include <string>
#include <vector>

#include "tests/clients/http_client.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Posts, to each function-settings route of the data port, bodies its reader can't use and then
// one it can, and checks the reply, the stored file and that the text port still answers after
// each. Each Route pairs a sub-path with its file, its own bad bodies and one good body; the seven
// common bodies are tried first on every route. A refused body must answer 400 with
// {"status":false} and leave the file's bytes as they were. The good body must answer 200 and be
// stored as the same JSON document. All routes run in list order against one started stack.
std::string functionFile(const std::string& name) {
  return std::string(zelor::paths::kProjectDir) + "/settings/function/" + name;
}

struct Route {
  const char* sub;   // settings/function/<sub>
  const char* file;  // the file it stores
  std::vector<std::string> bad;  // bodies its reader cannot use, besides the common ones
  // Accepted by the route, then compared with the stored file as parsed JSON.
  std::string good;
};

// Inside the default project's limits, as the run command starts.
constexpr const char* kStartJoints = "0,-90,-50,0";

class FunctionSettingsAbuse : public WholeStack {
 protected:
  void expectTextCommandsServed(const std::string& after) {
    // ClearError() on port 29999 must still answer "0,{},ClearError();"; after names the body just
    // posted, for the failure message.
    EXPECT_EQ(command(29999, "ClearError()", "0,{},ClearError();", kEventDeadline), "0,{},ClearError();") << after;
  }
};

TEST_F(FunctionSettingsAbuse, BodiesTheReadersCannotUseAreRefusedAndTheOldFileKept) {
  ASSERT_NO_FATAL_FAILURE(start(kStartJoints));
  // Bodies every route refuses: values that aren't objects, and an empty object.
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
    // Taken once per route; every refused body is compared with this same content.
    const std::string before = readFile(path);
    std::vector<std::string> bodies = common;
    // The common bodies first, then the route's own.
    bodies.insert(bodies.end(), route.bad.begin(), route.bad.end());
    for (const std::string& body : bodies) {
      SCOPED_TRACE(std::string(route.sub) + " <- " + body);
      const HttpReply r =
          httpRequest(kDataPort, "POST", std::string("/settings/function/") + route.sub, body, kEventMs);
      // The headers are printed too, so a mismatch shows the whole reply.
      EXPECT_EQ(r.status, 400) << r.headers << r.body;
      EXPECT_EQ(r.body, "{\"status\":false}");
      EXPECT_EQ(readFile(path), before) << "a refused body changed the file";
      expectTextCommandsServed(body);
    }
    SCOPED_TRACE(std::string(route.sub) + " <- " + route.good);
    // The one request per route that writes is given 10000 instead of kEventMs.
    const HttpReply ok = httpRequest(kDataPort, "POST", std::string("/settings/function/") + route.sub, route.good,
                                     10000);
    EXPECT_EQ(ok.status, 200) << ok.headers << ok.body;
    EXPECT_EQ(ok.body, "{\"status\":true}");
    // Compared as rapidjson documents, whose object equality ignores member order, so the stored
    // file may order or space keys differently from the body.
    rapidjson::Document stored;
    stored.Parse(readFile(path).c_str());
    rapidjson::Document sent;
    sent.Parse(route.good.c_str());
    EXPECT_TRUE(stored == sent) << readFile(path);
    expectTextCommandsServed(route.good);
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
