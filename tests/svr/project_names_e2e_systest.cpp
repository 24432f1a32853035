// Names a project holds stay data on the whole stack: a teach point's name
// or orientation never becomes code of the Lua file a program runs, and a
// script name of prj.json never starts a file outside its project folder.
// Driven as a user does: the pendant's teachFileUpdate and debugger start on
// 12345, RunScript on 29999, with the installed start script on lua5.3. A
// refused file or project starts nothing: the marker files the injected code
// would make never appear.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/process/proc_entry.h"
#include "tests/clients/http_client.h"
#include "tests/harness/orphan_reaper.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/lua_install.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::process::FindByName;

constexpr const char* kTrue = "{\"status\":true}";
constexpr const char* kFalse = "{\"status\":false}";

fs::path projects() { return fs::path(zelor::paths::kProjectDir) / "project"; }
// Outside every project, inside the test's private installation root.
fs::path outsideDir() { return fs::path(zelor::paths::kRoot) / "userdata" / "outside"; }
fs::path marker(const std::string& name) { return outsideDir() / ("MARK-" + name); }

// Lua that makes the marker file.
std::string touching(const std::string& name) { return "io.open('" + marker(name).string() + "', 'w'):close()\n"; }

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

Json::Value point(const std::string& name, const std::string& arm) {
  Json::Value p(Json::objectValue);
  p["name"] = name;
  p["armOrientation"] = arm;
  Json::Value coordinate(Json::arrayValue);
  for (int v : {250, 50, 0, 0, 0, 0}) coordinate.append(v);
  p["coordinate"] = coordinate;
  p["tool"] = 0;
  p["user"] = 0;
  return p;
}

std::string pointFile(const std::vector<Json::Value>& points) {
  Json::Value list(Json::arrayValue);
  for (const Json::Value& p : points) list.append(p);
  return compact(list);
}

bool anyMarker() {
  if (!fs::exists(outsideDir())) return false;
  for (const auto& entry : fs::directory_iterator(outsideDir())) {
    if (entry.path().filename().string().rfind("MARK-", 0) == 0) return true;
  }
  return false;
}

std::string markers() {
  std::string found;
  if (!fs::exists(outsideDir())) return found;
  for (const auto& entry : fs::directory_iterator(outsideDir())) found += entry.path().filename().string() + " ";
  return found;
}

class ProjectNamesStack : public WholeStack {
 protected:
  void SetUp() override {
    installLuaInterpreter();
    fs::create_directories(outsideDir());
    ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  }

  void TearDown() override {
    for (const pid_t pid : FindByName("lua")) kill(pid, SIGKILL);
    fs::remove_all(projects());
    fs::remove_all(outsideDir());
    WholeStack::TearDown();
  }

  static HttpReply post(const std::string& path, const std::string& body) {
    return httpRequest(kDataPort, "POST", path, body, kEventMs);
  }

  static void inControl(const char* mode) { ASSERT_EQ(postRemoteMode(mode).body, kTrue) << mode; }

  static std::string runScript(const std::string& name, const std::string& expected) {
    return command(29999, "RunScript(" + name + ")", expected, kEventDeadline);
  }

  // RunScript answers -1, the pendant's start {"status":false} with the
  // project alarm, and no interpreter runs after either.
  void expectRefusedOnEveryRoad(const std::string& name, const std::string& what) {
    SCOPED_TRACE(what);
    const std::string refused = "-1,{},RunScript(" + name + ");";
    EXPECT_EQ(runScript(name, refused), refused) << linesWith("RunScript") << linesWith("script");
    EXPECT_TRUE(FindByName("lua").empty());
    ASSERT_NO_FATAL_FAILURE(inControl("tp"));
    const HttpReply started = post("/debugger/start", R"({"project":")" + name + "\"}");
    EXPECT_EQ(started.status, 500);
    EXPECT_EQ(started.body, kFalse);
    EXPECT_TRUE(FindByName("lua").empty());
    ASSERT_NO_FATAL_FAILURE(inControl("tcp"));
    EXPECT_TRUE(waitFor([] { return errorIds().find("8192") != std::string::npos; }, kEventDeadline)) << errorIds();
    ASSERT_EQ(command(29999, "ClearError()", "0,{},ClearError();", kEventDeadline), "0,{},ClearError();");
    ASSERT_TRUE(waitFor([] { return errorIds().find("8192") == std::string::npos; }, kEventDeadline)) << errorIds();
  }

  // Started, and ended by itself: its marker shows it ran.
  void expectRuns(const std::string& markerName, const std::function<void()>& startIt) {
    fs::remove(marker(markerName));
    ASSERT_NO_FATAL_FAILURE(startIt());
    EXPECT_TRUE(waitFor([&] { return fs::exists(marker(markerName)); }, kStartUpDeadline))
        << markerName << " never appeared\n"
        << linesWith("lua");
    EXPECT_TRUE(waitFor([] { return FindByName("lua").empty(); }, kStopDeadline));
    EXPECT_TRUE(waitFor([&] { return word(robot_map::kScriptStatus) == 0; }, kEventDeadline));
  }

  // No project or script alarm (asked on 29999, under "tcp").
  static void expectNoScriptAlarm() {
    const std::string alarms = errorIds();
    for (const char* alarm : {"8192", "8193", "8194", "8195", "45314"}) {
      EXPECT_EQ(alarms.find(alarm), std::string::npos) << alarm << " in " << alarms;
    }
  }

  OrphanReaper reaper_;
};

// A point whose name or orientation would be Lua code: the pendant's update
// is refused and keeps the Lua file, and the project does not start.
TEST_F(ProjectNamesStack, TeachPointNamesNeverRunAsCode) {
  const fs::path dir = projects() / "tp1";
  writeInstalled(dir / "prj.json", R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "point.json"})");
  writeInstalled(dir / "global.lua", "-- global\n");
  writeInstalled(dir / "src0.lua", "assert(P1.armOrientation == 'left')\n" + touching("ran"));
  const std::string good = pointFile({point("P1", "left"), point("P2", "right")});
  writeInstalled(dir / "point.json", good);
  const std::string update = R"({"file":"tp1/point.json"})";
  ASSERT_EQ(post("/project/teachFileUpdate", update).body, kTrue);
  const std::string converted = readFile((dir / "point.json.lua").string());
  ASSERT_NE(converted.find("P2={armOrientation=\"right\""), std::string::npos) << converted;

  const std::string call = "os.execute(\"touch " + marker("name").string() + "\")";
  const std::string armCall = "left\"} os.execute(\"touch " + marker("arm").string() + "\") X={\"";
  struct Row {
    const char* what;
    Json::Value bad;
  };
  const Row rows[] = {
      {"a call before the name", point(call + " P2", "left")},
      {"a quote in the name", point("P\"3", "left")},
      {"a keyword", point("end", "left")},
      {"a leading digit", point("2P", "left")},
      {"letters outside ASCII", point("P\xc3\xa4", "left")},
      {"an empty name", point("", "left")},
      {"a call in the orientation", point("P2", armCall)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    writeInstalled(dir / "point.json", pointFile({point("P1", "left"), row.bad}));
    const HttpReply r = post("/project/teachFileUpdate", update);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kFalse);
    EXPECT_EQ(readFile((dir / "point.json.lua").string()), converted);
  }

  // The last point file holds the orientation's call, and the Lua file an
  // earlier version would have made of it waits beside it: the start is
  // refused before either is read by an interpreter.
  writeInstalled(dir / "point.json.lua", "P2={armOrientation=\"" + armCall + "\"}\n" + touching("stale"));
  const std::string refused = "-1,{},RunScript(tp1);";
  EXPECT_EQ(runScript("tp1", refused), refused) << linesWith("RunScript");
  EXPECT_TRUE(staysFalse(anyMarker, std::chrono::seconds(2))) << markers();

  // Good points again: the same project runs and reads them.
  writeInstalled(dir / "point.json", good);
  ASSERT_EQ(post("/project/teachFileUpdate", update).body, kTrue);
  ASSERT_NO_FATAL_FAILURE(expectRuns("ran", [this] {
    ASSERT_EQ(runScript("tp1", "0,{},RunScript(tp1);"), "0,{},RunScript(tp1);") << linesWith("lua");
  }));
  expectNoScriptAlarm();
  EXPECT_FALSE(fs::exists(marker("name")));
  EXPECT_FALSE(fs::exists(marker("arm")));
  EXPECT_FALSE(fs::exists(marker("stale")));
}

// Every script name of prj.json names a regular file inside the project
// folder and holds nothing the start line splits or quotes on: otherwise no
// road starts the project. An empty global script is skipped on both roads.
TEST_F(ProjectNamesStack, ScriptNamesNeverStartAFileOutsideTheProject) {
  struct Row {
    const char* project;
    std::string cpus;  // the JSON text of "cpus"
  };
  const auto outside = [](const char* name) { return (outsideDir() / (std::string(name) + ".lua")).string(); };
  const std::vector<Row> rows = {
      {"comma", R"(["src0.lua,)" + outside("comma") + R"("])"},
      {"quote", R"(["src0.lua\" \")" + outside("quote") + R"("])"},
      {"newline", R"(["src0.lua\n)" + outside("newline") + R"("])"},
      {"absolute", R"([")" + outside("absolute") + R"("])"},
      {"parent", R"(["../../../outside/parent.lua"])"},
      {"link", R"(["link.lua"])"},
      {"folderlink", R"(["sub/folderlink.lua"])"},
      {"directory", R"(["dir"])"},
  };
  for (const Row& row : rows) {
    const fs::path dir = projects() / row.project;
    writeInstalled(dir / "prj.json", R"({"cpus": )" + row.cpus + R"(, "global": "global.lua", "teach_point": "point"})");
    writeInstalled(dir / "global.lua", "-- global\n");
    writeInstalled(dir / "point.lua", "-- points\n");
    writeInstalled(dir / "src0.lua", "-- the project's own script\n");
    writeInstalled(outside(row.project), touching(row.project));
    // What makes today's presence checks pass: the folder "src0.lua," that
    // 22001 would create, links, a folder.
    writeInstalled((dir / ("src0.lua," + outside("comma"))), "-- inside\n");
    fs::create_symlink(outside(row.project), dir / "link.lua");
    fs::create_symlink(outsideDir(), dir / "sub");
    fs::create_directories(dir / "dir");
  }
  for (const Row& row : rows) ASSERT_NO_FATAL_FAILURE(expectRefusedOnEveryRoad(row.project, row.project));
  EXPECT_TRUE(staysFalse(anyMarker, std::chrono::seconds(2))) << markers();

  // A project without a global script: "global" empty, or left out.
  for (const char* global : {R"("global": "", )", ""}) {
    SCOPED_TRACE(global);
    const fs::path dir = projects() / "noglobal";
    writeInstalled(dir / "prj.json", std::string(R"({"cpus": ["src0.lua"], )") + global + R"("teach_point": "point"})");
    writeInstalled(dir / "point.lua", "-- points\n");
    writeInstalled(dir / "src0.lua", touching("noglobal"));
    ASSERT_NO_FATAL_FAILURE(expectRuns("noglobal", [this] {
      ASSERT_EQ(runScript("noglobal", "0,{},RunScript(noglobal);"), "0,{},RunScript(noglobal);")
          << linesWith("lua");
    }));
    expectNoScriptAlarm();
    ASSERT_NO_FATAL_FAILURE(inControl("tp"));
    ASSERT_NO_FATAL_FAILURE(
        expectRuns("noglobal", [] { ASSERT_EQ(post("/debugger/start", R"({"project":"noglobal"})").body, kTrue); }));
    ASSERT_NO_FATAL_FAILURE(inControl("tcp"));
    expectNoScriptAlarm();
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
