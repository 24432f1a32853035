// Projects and point files: script paths of a project, the Lua table of a
// point file, and the pendant's point list.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include "utils/json/json_project_reader.h"
#include "utils/json/project_structure.h"
#include "utils/json/settings_json.h"
#include "tests/harness/process.h"
#include "tests/utils/json/settings_tree.h"

using namespace zelor::test;

namespace ZELOR_TEST_UNIT {

// Absolute folder that holds the projects. The checks below read through it, while writeFile takes
// the same places as "project/..." paths. For example, "project/demo/point.json" is written and
// then read back as kProjects + "/demo/point.json".
const std::string kProjects = projectFile("project");

// Parses a file with the configuration parser and returns the tree. A parse failure is a non-fatal
// test failure that prints the path and the parser's message. The root is still returned, so any
// comparison made with it afterwards fails as well.
Json::Value parsed(const std::string& path) {
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(zelor::config::parseFile(path, root, errors)) << path << ": " << errors;
  return root;
}

// Builds the JSON text of one point: left orientation, coordinate [i, 2, 3, 4, 0, 0], tool 1 and
// user 2. For example, pointLine("P3", 3) holds "[3, 2, 3, 4, 0, 0], "tool": 1, "user": 2", which
// is the exact text the third point's replaceOnce below searches for.
std::string pointLine(const std::string& name, int i) {
  return R"({"name": ")" + name + R"(", "armOrientation": "left", "coordinate": [)" + std::to_string(i) +
         R"(, 2, 3, 4, 0, 0], "tool": 1, "user": 2})";
}

// Only the first occurrence is replaced. The ASSERT here ends only this void helper, so the
// calling test goes on with the text unchanged, but the failure is still recorded.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::string::size_type at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// A point file of n points named P1..Pn.
std::string pointFile(int n) {
  std::string text = "[";
  // The ", " separator is added only from the second point on, so no leading comma appears.
  // pointFile(2) is "[{...P1...}, {...P2...}]", and pointFile(0) would be "[]".
  for (int i = 1; i <= n; ++i) text += (i > 1 ? ", " : "") + pointLine("P" + std::to_string(i), i);
  return text + "]";
}

// A project resolves into one absolute path per cpus entry, plus the global script and the
// teach-point script. The teach point gets ".lua" appended because the project runs the Lua file
// made from its point file.
TEST(ProjectFiles, ProjectResolvesIntoItsScriptPaths) {
  writeFile("project/demo/prj.json",
            R"({"cpus": ["src0.lua", "src1.lua"], "global": "global.lua", "teach_point": "point.json"})");
  JsonProjectReader reader;
  OutputCapture output;
  st_project* project = nullptr;
  // The argument is the project's folder name under the projects, not a path to prj.json.
  ASSERT_TRUE(reader.RegexProjectFile("demo", &project));
  // The out-pointer aliases the reader's own project, so the reader keeps ownership and the
  // pointer is valid only while the reader lives.
  ASSERT_EQ(project, reader.project.get());
  ASSERT_EQ(project->cpus.size(), 2);
  EXPECT_EQ(project->cpus[0].toStdString(), "/zelor/userdata/project/project/demo/src0.lua");
  EXPECT_EQ(project->cpus[1].toStdString(), "/zelor/userdata/project/project/demo/src1.lua");
  EXPECT_EQ(project->global.toStdString(), "/zelor/userdata/project/project/demo/global.lua");
  // "point.json" becomes "point.json.lua", the same name JsonToLua writes beside a point file.
  EXPECT_EQ(project->teachPoint.toStdString(), "/zelor/userdata/project/project/demo/point.json.lua");
  EXPECT_TRUE(project->reserved.isEmpty());
  EXPECT_EQ(output.count("Check lua project path:/zelor/userdata/project/project/demo/prj.json"), 1u)
      << output.text();
}

// One reader is reused across all cases. Each iteration first resolves the good project "demo", so
// the failing call must clear the paths left from it and must leave the out-pointer null.
TEST(ProjectFiles, AProjectThatCannotBeResolvedLeavesNothing) {
  writeFile("project/demo/prj.json", R"({"cpus": ["a.lua"], "global": "g.lua", "teach_point": "p.json"})");
  writeFile("project/empty/prj.json", R"({"cpus": [], "global": "g.lua"})");
  writeFile("project/nocpus/prj.json", R"({"global": "g.lua"})");
  writeFile("project/escape/prj.json", R"({"cpus": ["../../../../etc/x.lua"], "global": "g.lua"})");
  writeFile("project/escape2/prj.json", R"({"cpus": ["a.lua"], "global": "sub/../../other/g.lua"})");
  struct Case {
    const char* name;
    const char* line;
  };
  // The cases fail in three ways. "missing" has no folder. The two escape cases point outside the
  // project, either directly or through "sub/.." climbing past the folder, and they log different
  // reasons. The last four are refused as folder names before any file is read.
  const Case cases[] = {
      {"empty", "Can't find cpus files"},
      {"nocpus", "Can't find cpus files"},
      {"missing", "Can't find cpus files"},
      {"escape", "is not a script of the project"},
      {"escape2", "lies outside the project"},
      {"..", "is not a folder name"},
      {".", "is not a folder name"},
      {"", "is not a folder name"},
      {"demo/..", "is not a folder name"},
  };
  JsonProjectReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    st_project* project = nullptr;
    ASSERT_TRUE(reader.RegexProjectFile("demo", &project));
    // The capture starts after the good resolve, so only the lines logged by the failing call are
    // counted.
    OutputCapture output;
    st_project* untouched = nullptr;
    EXPECT_FALSE(reader.RegexProjectFile(c.name, &untouched));
    EXPECT_EQ(untouched, nullptr);
    EXPECT_TRUE(reader.project->cpus.isEmpty());
    EXPECT_TRUE(reader.project->global.isEmpty());
    EXPECT_TRUE(reader.project->teachPoint.isEmpty());
    EXPECT_EQ(output.count(c.line), 1u) << output.text();
  }
  // A null name together with a null out-pointer is refused with false.
  EXPECT_FALSE(reader.RegexProjectFile(nullptr, nullptr));
}

// JsonToLua writes "<point file>.lua" beside the point file, one "Name={...}" line per point, with
// numbers in six-decimal form. The point file itself stays byte-for-byte as written.
TEST(ProjectFiles, PointFileBecomesLuaTable) {
  const char* p1 = R"("name": "P1", "armOrientation": "left", "coordinate": [1, 2, 3, 4, 0, 0], "tool": 0, "user": 0)";
  struct Case {
    std::string point;
    bool auxSwitch;
    const char* line;
  };
  // The expected lines fix the exact spacing. Without a joint, a double space comes before "tool".
  // Without load, the line ends " }". A short coordinate is padded to six values, so [1.5, -2]
  // becomes {1.500000, -2.000000, 0.000000, 0.000000, 0.000000, 0.000000}. auxJoint appears only
  // when the switch file sets addPoints to true.
  const Case cases[] = {
      {std::string("{") + p1 + "}", false,
       R"(P1={armOrientation="left", coordinate={1.000000, 2.000000, 3.000000, 4.000000, 0.000000, 0.000000},  tool=0, user=0 })"},
      {std::string("{") + p1 + R"(, "load": 2})", false,
       R"(P1={armOrientation="left", coordinate={1.000000, 2.000000, 3.000000, 4.000000, 0.000000, 0.000000},  tool=0, user=0, load=2})"},
      {std::string("{") + p1 + R"(, "auxJoint": [7, 8, 9]})", false,
       R"(P1={armOrientation="left", coordinate={1.000000, 2.000000, 3.000000, 4.000000, 0.000000, 0.000000},  tool=0, user=0 })"},
      {std::string("{") + p1 + R"(, "auxJoint": [7, 8, 9]})", true,
       R"(P1={armOrientation="left", coordinate={1.000000, 2.000000, 3.000000, 4.000000, 0.000000, 0.000000},  auxJoint={7.000000, 8.000000, 9.000000},tool=0, user=0 })"},
      {R"({"name": "P2", "armOrientation": "right", "coordinate": [1.5, -2], "joint": [1, 2, 3, 4], "tool": 3, "user": 4})",
       false,
       R"(P2={armOrientation="right", coordinate={1.500000, -2.000000, 0.000000, 0.000000, 0.000000, 0.000000}, joint={1.000000, 2.000000, 3.000000, 4.000000, 0.000000, 0.000000}, tool=3, user=4 })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    // The switch file is rewritten before each case's reader is built, so every case sees its own
    // addPoints setting.
    writeFile("process/auxJoint/switch.json",
              c.auxSwitch ? R"({"auxJoint": true, "addPoints": true})" : R"({"auxJoint": true, "addPoints": false})");
    writeFile("project/demo/point.json", "[" + c.point + "]");
    JsonProjectReader reader;
    ASSERT_TRUE(reader.JsonToLua("demo/point.json"));
    EXPECT_EQ(readFile(kProjects + "/demo/point.json.lua"), std::string(c.line) + "\n");
    EXPECT_EQ(readFile(kProjects + "/demo/point.json"), "[" + c.point + "]");
  }
}

// A point file that is missing or not the list of points the conversion
// reads is no success, and the Lua file it would have replaced stays as it was.
TEST(ProjectFiles, APointFileThatCannotBeConvertedKeepsTheOldLuaFile) {
  // The case list has two kinds of failure. "cut" and "empty" fail in parsing and log a "read
  // file[" line. The other four parse but are not arrays of point objects.
  std::filesystem::create_directories(kProjects + "/demo");
  const std::string good = pointFile(1);
  struct Case {
    const char* what;
    const char* text;  // null: no point file
    const char* line;
  };
  const Case cases[] = {
      {"missing", nullptr, "Can't find file:/zelor/userdata/project/project/demo/point.json"},
      {"cut", R"([{"name": "P1", "armOrientation": "left", "coordinate": [1, 2)", "read file["},
      {"empty", "", "read file["},
      {"an object", R"({"name": "P1"})", "is not a list of points"},
      {"a number", "3", "is not a list of points"},
      {"null", "null", "is not a list of points"},
      {"a list of numbers", "[1, 2]", "is not a list of points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case first converts a good one-point file, so there is a known Lua file holding P1 to
    // compare against afterwards.
    writeFile("project/demo/point.json", good);
    JsonProjectReader reader;
    ASSERT_TRUE(reader.JsonToLua("demo/point.json"));
    const std::string before = readFile(kProjects + "/demo/point.json.lua");
    ASSERT_NE(before.find("P1={"), std::string::npos) << before;
    if (c.text != nullptr) {
      writeFile("project/demo/point.json", c.text);
    } else {
      std::filesystem::remove(kProjects + "/demo/point.json");
    }
    OutputCapture output;
    EXPECT_FALSE(reader.JsonToLua("demo/point.json"));
    // A failed conversion returns false and leaves the earlier Lua text unchanged.
    EXPECT_EQ(readFile(kProjects + "/demo/point.json.lua"), before);
    EXPECT_EQ(output.count(c.line), 1u) << output.text();
  }
  // Nothing is made for a point file that never was.
  JsonProjectReader reader;
  // No Lua file is created for a point file that does not exist.
  EXPECT_FALSE(reader.JsonToLua("demo/none.json"));
  EXPECT_FALSE(std::filesystem::exists(kProjects + "/demo/none.json.lua"));

  // An empty list is a list: its Lua file is empty.
  writeFile("project/demo/point.json", "[]");
  // Zero points give zero lines, so the Lua file is empty and has no newline.
  EXPECT_TRUE(reader.JsonToLua("demo/point.json"));
  EXPECT_EQ(readFile(kProjects + "/demo/point.json.lua"), "");
}

// The accepted name is 205 bytes, so its Lua file name is 209 bytes. Both the conversion and its
// output must handle that full length.
TEST(ProjectFiles, LongPointFileNamesNeverCostThePoints) {
  JsonProjectReader reader;
  // Longer than the old 200-byte path buffers, but a valid file name.
  const std::string longName = std::string(200, 'p') + ".json";
  writeFile("project/demo/" + longName, pointFile(1));
  EXPECT_TRUE(reader.JsonToLua(("demo/" + longName).c_str()));
  EXPECT_EQ(readFile(kProjects + "/demo/" + longName), pointFile(1));
  EXPECT_NE(readFile(kProjects + "/demo/" + longName + ".lua").find("P1={"), std::string::npos);

  // A name whose Lua file cannot exist: refused, the point file untouched.
  const std::string tooLong = std::string(250, 'q') + ".json";
  writeFile("project/demo/" + tooLong, pointFile(2));
  OutputCapture output;
  EXPECT_FALSE(reader.JsonToLua(("demo/" + tooLong).c_str()));
  EXPECT_EQ(readFile(kProjects + "/demo/" + tooLong), pointFile(2));
  EXPECT_EQ(output.count("Create file lua error"), 1u) << output.text();
}

TEST(ProjectFiles, PointScriptNamesStayInsideTheProjects) {
  writeFile("victim.json", pointFile(1));
  writeFile("project/victim.json", pointFile(1));
  writeFile("project/demo/victim.lua", "keep");
  writeFile("project/victim.lua", "keep");
  JsonProjectReader reader;
  for (const char* name : {"../victim.json", "demo/../../victim.json", "demo/sub/point.json", "victim.json",
                           "demo/", "/demo/point.json", "demo/.."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(reader.JsonToLua(name));
  }
  EXPECT_FALSE(std::filesystem::exists(projectFile("victim.json.lua")));
  EXPECT_FALSE(std::filesystem::exists(kProjects + "/victim.json.lua"));
  EXPECT_FALSE(reader.JsonToLua(nullptr));

  // DeleteLua appends ".lua", as the next test shows with "demo/point.json". So "../victim" would
  // reach projects/victim.lua, and "demo/../victim" would reach it too. A return of 0 means the
  // name was refused, and the "keep" files must survive.
  for (const char* name : {"../victim", "demo/../victim", "victim", "..", "demo/.."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(reader.DeleteLua(name), 0);
  }
  EXPECT_EQ(readFile(kProjects + "/victim.lua"), "keep");
  EXPECT_EQ(readFile(kProjects + "/demo/victim.lua"), "keep");
  EXPECT_EQ(reader.DeleteLua(nullptr), 0);
}

// DeleteLua removes only "<name>.lua" and returns 1 for any accepted name. That holds when a file
// was deleted, when there was nothing to delete, and when the folder, such as "nodemo", does not
// exist.
TEST(ProjectFiles, DeleteLuaRemovesOnlyTheScript) {
  writeFile("project/demo/point.json", pointFile(1));
  JsonProjectReader reader;
  ASSERT_TRUE(reader.JsonToLua("demo/point.json"));
  EXPECT_EQ(reader.DeleteLua("demo/point.json"), 1);
  EXPECT_FALSE(std::filesystem::exists(kProjects + "/demo/point.json.lua"));
  EXPECT_EQ(readFile(kProjects + "/demo/point.json"), pointFile(1));
  EXPECT_EQ(reader.DeleteLua("demo/point.json"), 1) << "nothing to delete is done";
  EXPECT_EQ(reader.DeleteLua("nodemo/point.json"), 1);

  // Long names are never cut back onto the point file.
  const std::string longName = std::string(200, 'p') + ".json";
  writeFile("project/demo/" + longName, pointFile(1));
  // The 209-byte Lua name must be used in full. A name cut back to the point file's own 205 bytes
  // would delete the points.
  EXPECT_EQ(reader.DeleteLua(("demo/" + longName).c_str()), 1);
  EXPECT_EQ(readFile(kProjects + "/demo/" + longName), pointFile(1));
}

// GetAllTeachPoint fills at most kHmiPointCount points but returns the file's total count, here
// 20.
TEST(ProjectFiles, PointListTakesTheFirstSixteenPoints) {
  std::string text = pointFile(20);
  // A long name and orientation are cut; frame indices keep 8 bits.
  replaceOnce(text, R"("name": "P2", "armOrientation": "left")",
              R"("name": "P2-with-a-long-name", "armOrientation": "leftmost")");
  // This edit targets P3, which is points[2]. Keeping eight bits turns tool 257 into 1 (257 - 256)
  // and user -1 into 255.
  replaceOnce(text, R"([3, 2, 3, 4, 0, 0], "tool": 1, "user": 2)", R"([3, 2, 3, 4, 0, 0], "tool": 257, "user": -1)");
  writeFile("project/demo/point.json", text);
  JsonProjectReader reader;
  std::vector<HMIPoint> points(kHmiPointCount);
  // The reserved fields are preset to 42 to show that fields with no source in the file are not
  // written.
  for (auto& p : points) p.reserved[0] = p.reserved[1] = 42.0f;
  EXPECT_EQ(reader.GetAllTeachPoint((kProjects + "/demo/point.json").c_str(), points.data()), 20);
  EXPECT_STREQ(points[0].name, "P1");
  EXPECT_STREQ(points[15].name, "P16");
  EXPECT_STREQ(points[1].name, "P2-with");
  EXPECT_STREQ(points[1].armOrientation, "leftmos");
  EXPECT_EQ(points[2].tool, 1);
  EXPECT_EQ(points[2].user, 255);
  // points[9] is P10. x comes from coordinate[0], which is 10, and r from coordinate[3], which is
  // 4.
  EXPECT_EQ(points[9].x, 10.0f);
  EXPECT_EQ(points[9].r, 4.0f);
  EXPECT_EQ(points[0].reserved[0], 42.0f) << "left untouched";

  // A null path returns -1, and a missing file returns 0 points.
  EXPECT_EQ(reader.GetAllTeachPoint(nullptr, points.data()), -1);
  EXPECT_EQ(reader.GetAllTeachPoint((kProjects + "/demo/none.json").c_str(), points.data()), 0);
}

// UpdateLuaJson matches points by position. Element i of the file changes only when its name
// equals points[i].name.
TEST(ProjectFiles, PointUpdateChangesOnlyMatchingNames) {
  const std::string path = kProjects + "/demo/point.json";
  writeFile("project/demo/point.json", pointFile(20));
  JsonProjectReader reader;
  std::vector<HMIPoint> points(kHmiPointCount);  // exactly the sixteen the caller holds
  ASSERT_EQ(reader.GetAllTeachPoint(path.c_str(), points.data()), 20);
  const Json::Value before = parsed(path);

  // Names in another order: nothing matches, nothing changes.
  std::vector<HMIPoint> reversed(points.rbegin(), points.rend());
  for (auto& p : reversed) p.x = -1.0f;
  reader.UpdateLuaJson(path.c_str(), reversed.data());
  EXPECT_EQ(parsed(path), before);

  // P4 changes x, user, tool and orientation. P5 is given "up", which is not taken, while its x
  // still is.
  points[3].x = 11.5f;
  points[3].user = 7;
  points[3].tool = 8;
  std::strcpy(points[3].armOrientation, "right");
  points[4].x = 12.0f;
  std::strcpy(points[4].armOrientation, "up");
  reader.UpdateLuaJson(path.c_str(), points.data());
  const Json::Value after = parsed(path);
  EXPECT_EQ(after[3]["coordinate"][0].asDouble(), 11.5);
  // Only x, y, z and r are copied back, so coordinate[4] keeps its 0.
  EXPECT_EQ(after[3]["coordinate"][4].asDouble(), 0.0) << "only x, y, z, r are set";
  EXPECT_EQ(after[3]["armOrientation"].asString(), "right");
  EXPECT_EQ(after[3]["user"].asInt(), 7);
  EXPECT_EQ(after[3]["tool"].asInt(), 8);
  EXPECT_EQ(after[4]["armOrientation"].asString(), "left") << "only left or right is taken";
  EXPECT_EQ(after[4]["coordinate"][0].asDouble(), 12.0);
  EXPECT_EQ(after.size(), 20u);
  // File elements 16 to 19 lie past the caller's sixteen points and stay exactly as before.
  for (unsigned i = 16; i < 20; ++i) EXPECT_EQ(after[i], before[i]) << "element " << i;
  // The updated file is written in the styled form of the whole tree.
  EXPECT_EQ(readFile(path), zelor::config::styledText(after));
}

// A file that does not parse is left as it was, and one "read file[<path>] error:" line is logged.
TEST(ProjectFiles, PointUpdateNeverOverwritesABrokenFile) {
  const std::string path = kProjects + "/demo/point.json";
  writeFile("project/demo/point.json", "[{\"name\": \"P1\",");
  JsonProjectReader reader;
  std::vector<HMIPoint> points(kHmiPointCount);
  std::strcpy(points[0].name, "P1");
  OutputCapture output;
  reader.UpdateLuaJson(path.c_str(), points.data());
  EXPECT_EQ(readFile(path), "[{\"name\": \"P1\",");
  EXPECT_EQ(output.count("read file[" + path + "] error:"), 1u) << output.text();

  // A missing file gets the empty document, as before.
  const std::string fresh = kProjects + "/demo/fresh.json";
  reader.UpdateLuaJson(fresh.c_str(), points.data());
  // A missing file is created holding the null document, "null" plus a newline, not a list of
  // points.
  EXPECT_EQ(readFile(fresh), "null\n");
}

// A point as the pendant writes it, with the name and orientation given.
Json::Value pointValue(const Json::Value& name, const Json::Value& arm) {
  // A null name or orientation leaves its key out, so cases can test an absent field. A number or
  // boolean is stored as given.
  Json::Value point(Json::objectValue);
  if (!name.isNull()) point["name"] = name;
  if (!arm.isNull()) point["armOrientation"] = arm;
  Json::Value coordinate(Json::arrayValue);
  for (int v : {1, 2, 3, 4, 0, 0}) coordinate.append(v);
  point["coordinate"] = coordinate;
  point["tool"] = 0;
  point["user"] = 0;
  return point;
}

// An empty indentation makes the writer produce the value on a single line.
std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// A point file of a good first point P1 and the point given.
std::string fileWith(const Json::Value& point) {
  // The first point is a valid P1, so the point under test is index 1. Logs must say "point[1]"
  // and never "point[0]".
  Json::Value list(Json::arrayValue);
  list.append(pointValue("P1", "left"));
  list.append(point);
  return compact(list);
}

// Names and orientations become the text of a Lua file that programs run:
// a point file holding one that is not plain data is refused whole, the Lua
// file the programs read stays as it was, and one line names the point.
TEST(ProjectFiles, PointNamesAndOrientationsThatAreNotDataRefuseTheFile) {
  const std::string json = kProjects + "/tp1/point.json";
  const std::string lua = json + ".lua";
  struct Case {
    const char* what;
    Json::Value name;
    Json::Value arm;
    bool accepted;
  };
  const Json::Value none;
  // Accepted names use only ASCII letters, digits and underscores, do not start with a digit, and
  // are not exactly a Lua keyword or "_ENV". Case matters, so "End" and "endpoint" pass. The
  // orientation must be exactly the text "left" or "right".
  const Case cases[] = {
      {"a call before the name", R"(os.execute("touch /tmp/MARK") P2)", "left", false},
      {"a call in the orientation", "P2", R"(left"} os.execute("touch /tmp/MARK2") X={")", false},
      {"a quote in the name", "P\"3", "left", false},
      {"a keyword", "end", "left", false},
      {"another keyword", "nil", "right", false},
      {"a leading digit", "1P", "left", false},
      {"letters outside ASCII", "P\xc3\xa4", "left", false},
      {"an empty name", "", "left", false},
      {"no name", none, "left", false},
      {"a number for a name", 5, "left", false},
      {"a blank", "P 2", "left", false},
      {"a dot", "P.x", "left", false},
      {"a minus", "P-2", "left", false},
      {"a newline", "P2\nos.exit()", "left", false},
      {"a comment", "P2--", "left", false},
      {"the environment", "_ENV", "left", false},
      {"an orientation of another case", "P2", "Left", false},
      {"an unknown orientation", "P2", "up", false},
      {"an empty orientation", "P2", "", false},
      {"no orientation", "P2", none, false},
      {"an orientation that is no text", "P2", true, false},
      {"a plain name", "P2", "right", true},
      {"an underscore first", "_p2", "left", true},
      {"digits and underscores", "p_2_10", "left", true},
      {"a keyword's prefix", "an", "left", true},
      {"a keyword inside", "endpoint", "left", true},
      {"a keyword's case", "End", "right", true},
      {"a long name", std::string(100, 'P'), "left", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("project/tp1/point.json", pointFile(1));
    JsonProjectReader reader;
    ASSERT_TRUE(reader.JsonToLua("tp1/point.json"));
    // This is the Lua file of a one-point file, which a refused file must leave untouched.
    const std::string before = readFile(lua);
    writeFile("project/tp1/point.json", fileWith(pointValue(c.name, c.arm)));
    OutputCapture output;
    EXPECT_EQ(reader.JsonToLua("tp1/point.json"), c.accepted);
    const std::string text = output.text();
    const std::string after = readFile(lua);
    if (c.accepted) {
      const std::string line = c.name.asString() + "={armOrientation=\"" + c.arm.asString() + "\", coordinate=";
      // The rfind starting from the second line's first byte equals that position only if the
      // second line begins with the expected prefix. For "P2" with "right", that prefix is
      // P2={armOrientation="right", coordinate=.
      EXPECT_EQ(after.rfind(line, after.find('\n') + 1), after.find('\n') + 1) << after;
      EXPECT_EQ(text.find("point[1] of"), std::string::npos) << text;
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(output.count("point[1] of " + json), 1u) << text;
      EXPECT_EQ(output.count("point[0]"), 0u) << text;
      // The name holding a newline is logged without its raw newline, so "\nos.exit()" never
      // appears in the output.
      EXPECT_EQ(text.find("\nos.exit()"), std::string::npos) << "a newline of a name starts no log line\n" << text;
    }
  }
}

// Every byte a name may hold, against Lua's own parser: a name is taken when
// and only when "<name>={}" assigns exactly that one global in an empty
// environment, and a file taken loads in an empty environment into exactly
// its points. Seeded: a failing seed is a case to add above.
TEST(ProjectFiles, PointNamesAgreeWithLuasOwnParser) {
  // A fixed seed makes every run draw the same 300 names, so a failure can be repeated.
  const unsigned seed = 20240611;
  std::mt19937 random(seed);
  const std::string identifier = "abcxyzAEZ_019";
  const std::string other = " \"'(){}[]=,.;:-+\\\n\t#\xc3\xa4\x80";
  const char* keywords[] = {"and", "end", "nil", "true", "function", "goto", "_ENV", "local", "or"};
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    // Kind 0 (one in six) picks a whole keyword. Kinds 1 to 3 use only identifier characters.
    // Kinds 4 and 5 take each character from the other set with chance one in three. Lengths run
    // from 0 to 6, so empty names occur.
    const int kind = static_cast<int>(random() % 6);
    std::string name;
    if (kind == 0) {
      name = keywords[random() % std::size(keywords)];
    } else {
      const std::size_t length = random() % 7;
      for (std::size_t k = 0; k < length; ++k) {
        // The "other" set holds the characters that the Lua parser treats specially inside or
        // around a name, plus non-ASCII bytes.
        const bool plain = kind < 4 || random() % 3 != 0;
        const std::string& from = plain ? identifier : other;
        name.push_back(from[random() % from.size()]);
      }
    }
    names.push_back(name);
  }
  std::filesystem::create_directories(kProjects + "/fuzz");
  JsonProjectReader reader;
  // Lua's verdict on each name, and on the file each name gave.
  std::string oracle = "local results = {}\n";
  std::vector<bool> taken;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string rel = "fuzz/p" + std::to_string(i) + ".json";
    // Each name gets its own point file, so each verdict concerns its own Lua file.
    writeFile("project/" + rel, "[" + compact(pointValue(names[i], "right")) + "]");
    // The capture only silences the refusal lines of this conversion.
    OutputCapture quiet;
    taken.push_back(reader.JsonToLua(rel.c_str()));
    // A Lua file exists exactly when the conversion returned true.
    EXPECT_EQ(std::filesystem::exists(kProjects + "/" + rel + ".lua"), taken.back()) << "seed " << seed << ", " << i;
    std::string literal = "\"";
    // Each byte becomes a Lua decimal escape, so quotes, newlines and high bytes reach Lua
    // unchanged. For example, "P2" becomes "\80\50".
    for (const unsigned char c : names[i]) literal += "\\" + std::to_string(c);
    literal += "\"";
    // For each name the oracle prints two characters. The first is y when "<n>={}" compiles and
    // runs in an empty environment and leaves exactly the one key n. The second is '-' when there
    // is no Lua file. Otherwise it is y only when the file loads in an empty environment into the
    // single global n, a table with "right" and tool 0.
    oracle += "do local n = " + literal + "\n"
              "  local env = {}\n"
              "  local f = load(n .. '={}', 'name', 't', env)\n"
              "  local keys = 0\n"
              "  if f and pcall(f) then for _ in pairs(env) do keys = keys + 1 end end\n"
              "  local plain = keys == 1 and rawget(env, n) ~= nil\n"
              "  local loaded = '-'\n"
              "  local file = io.open('" + kProjects + "/" + rel + ".lua')\n"
              "  if file then\n"
              "    local text = file:read('a'); file:close()\n"
              "    local points = {}\n"
              "    local g = load(text, 'points', 't', points)\n"
              "    local count = 0\n"
              "    if g and pcall(g) then for _ in pairs(points) do count = count + 1 end end\n"
              "    local p = rawget(points, n)\n"
              "    loaded = (count == 1 and type(p) == 'table' and p.armOrientation == 'right' and p.tool == 0) and 'y' or 'n'\n"
              "  end\n"
              "  io.write(plain and 'y' or 'n', loaded, '\\n')\n"
              "end\n";
  }
  // The script is read from standard input ("-"). load with a mode and an environment table needs
  // Lua 5.2 or later.
  const ProcessResult lua = runProcess({"/usr/bin/lua5.3", "-"}, oracle);
  ASSERT_EQ(lua.exitCode, 0) << lua.err;
  std::istringstream lines(lua.out);
  std::size_t plainNames = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << i;
    // Each line must be exactly the two verdict characters, one line per name, in order.
    ASSERT_EQ(line.size(), 2u) << line;
    const bool plain = line[0] == 'y';
    plainNames += plain ? 1 : 0;
    // A name is taken exactly when Lua itself treats it as a plain one-global assignment, and a
    // taken file must load into exactly its point.
    EXPECT_EQ(taken[i], plain) << "seed " << seed << ", name " << compact(Json::Value(names[i]));
    if (taken[i]) {
      EXPECT_EQ(line[1], 'y') << "seed " << seed << ", the file of " << compact(Json::Value(names[i]));
    }
  }
  // The sweep reaches both sides.
  EXPECT_GT(plainNames, 30u);
  EXPECT_LT(plainNames, names.size() - 30);
}

// Every script a project names is a regular file inside its own folder
// (links followed), and its name holds nothing the start line splits or
// quotes on: anything else leaves the project unresolved, so no road starts
// it, and one line says which name and why.
TEST(ProjectFiles, ScriptNamesStayInsideTheProjectFolder) {
  namespace fs = std::filesystem;
  const std::string folder = kProjects + "/bad";
  const std::string outside = projectFile("outside.lua");
  writeFile("outside.lua", "-- outside\n");
  fs::create_directories(projectFile("outsidedir"));
  writeFile("outsidedir/x.lua", "-- outside\n");
  struct Case {
    const char* what;
    std::string prj;
    const char* why;  // null: resolves
  };
  // The good global and teach point resolve. teach_point "point" becomes point.lua, as the
  // resolving case checks.
  const std::string good = R"("global": "global.lua", "teach_point": "point")";
  const char* split = "holds a character the start line splits or quotes on";
  const char* out = "lies outside the project";
  const char* notRegular = "not a regular file";
  const char* leaves = "a link that leads out of its folder";
  // Commas, quotes, dollars, backquotes, backslashes, newlines and tabs are refused for splitting
  // or quoting. Absolute paths and parent steps lie outside the project. Links leading out are
  // refused as leaving the folder. Dangling links, folders, empty names and FIFOs are not regular
  // files. Non-text entries are not text.
  const Case cases[] = {
      {"a comma and an outside file", R"({"cpus": ["src0.lua,)" + outside + R"("], )" + good + "}", split},
      {"a comma in the global", R"({"cpus": ["src0.lua"], "global": "global.lua,x.lua", "teach_point": "point"})",
       split},
      {"a comma in the teach point", R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "po,int"})",
       split},
      {"a quote", R"({"cpus": ["src\"0.lua"], )" + good + "}", split},
      {"a dollar", R"({"cpus": ["$(touch x).lua"], )" + good + "}", split},
      {"a backquote", R"({"cpus": ["`id`.lua"], )" + good + "}", split},
      {"a backslash", R"({"cpus": ["src\\0.lua"], )" + good + "}", split},
      {"a newline", R"({"cpus": ["src0.lua\nx.lua"], )" + good + "}", split},
      {"a tab in the global", R"({"cpus": ["src0.lua"], "global": "glo\tbal.lua", "teach_point": "point"})", split},
      {"an absolute path", R"({"cpus": [")" + outside + R"("], )" + good + "}", out},
      {"a parent folder", R"({"cpus": ["../outside.lua"], )" + good + "}", out},
      {"a parent folder in the teach point",
       R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "../bad/point"})", out},
      {"a link out of the project", R"({"cpus": ["link.lua"], )" + good + "}", leaves},
      {"a folder link out of the project", R"({"cpus": ["sub/x.lua"], )" + good + "}", leaves},
      {"a link to nothing", R"({"cpus": ["dangling.lua"], )" + good + "}", notRegular},
      {"a folder", R"({"cpus": ["dir"], )" + good + "}", notRegular},
      {"an empty script name", R"({"cpus": [""], )" + good + "}", notRegular},
      {"a folder as the global", R"({"cpus": ["src0.lua"], "global": "dir", "teach_point": "point"})", notRegular},
      {"a FIFO", R"({"cpus": ["fifo.lua"], )" + good + "}", notRegular},
      {"a number", R"({"cpus": [5], )" + good + "}", "is not a text"},
      {"a global that is no text", R"({"cpus": ["src0.lua"], "global": ["global.lua"], "teach_point": "point"})",
       "is not a text"},
      {"resolves", R"({"cpus": ["src0.lua", "alias.lua", "in/src1.lua"], )" + good + "}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is rebuilt for each case, because mkfifo and create_symlink fail when their
    // target already exists.
    fs::remove_all(folder);
    writeFile("project/bad/prj.json", c.prj);
    for (const char* f : {"src0.lua", "global.lua", "point.lua", "in/src1.lua"}) writeFile(std::string("project/bad/") + f, "--\n");
    // Since outside is absolute, this creates the file named by the comma case. The refusal
    // therefore comes from the comma rule and not from a missing file.
    writeFile("project/bad/src0.lua,/" + outside, "-- makes the comma's path exist\n");
    fs::create_symlink(outside, folder + "/link.lua");
    fs::create_symlink(projectFile("outsidedir"), folder + "/sub");
    fs::create_symlink(folder + "/none.lua", folder + "/dangling.lua");
    // A relative link inside the folder is allowed. The resolved path keeps the link's own name,
    // as the check on cpus[1] shows.
    fs::create_symlink("src0.lua", folder + "/alias.lua");
    fs::create_directories(folder + "/dir");
    ASSERT_EQ(mkfifo((folder + "/fifo.lua").c_str(), 0644), 0);
    JsonProjectReader reader;
    OutputCapture output;
    st_project* project = nullptr;
    const bool resolved = reader.RegexProjectFile("bad", &project);
    const std::string text = output.text();
    if (c.why == nullptr) {
      ASSERT_TRUE(resolved) << text;
      ASSERT_EQ(project->cpus.size(), 3);
      EXPECT_EQ(project->cpus[1].toStdString(), folder + "/alias.lua");
      EXPECT_EQ(project->global.toStdString(), folder + "/global.lua");
      EXPECT_EQ(project->teachPoint.toStdString(), folder + "/point.lua");
      continue;
    }
    EXPECT_FALSE(resolved);
    EXPECT_EQ(project, nullptr);
    EXPECT_TRUE(reader.project->cpus.isEmpty());
    EXPECT_TRUE(reader.project->global.isEmpty());
    // Every refusal logs the general line once and its own reason once.
    EXPECT_EQ(output.count("is not a script of the project"), 1u) << text;
    EXPECT_EQ(output.count(c.why), 1u) << text;
  }
  fs::remove_all(folder);

  // A project folder that is itself a link out of the projects.
  fs::create_directories(projectFile("elsewhere"));
  writeFile("elsewhere/prj.json", R"({"cpus": ["src0.lua"]})");
  writeFile("elsewhere/src0.lua", "--\n");
  // The project folder is itself a link leading out of the projects.
  fs::create_symlink(projectFile("elsewhere"), kProjects + "/linked");
  JsonProjectReader reader;
  OutputCapture output;
  EXPECT_FALSE(reader.RegexProjectFile("linked", nullptr));
  EXPECT_EQ(output.count("leads out of"), 1u) << output.text();
  fs::remove(kProjects + "/linked");

  // A project name the start line would split.
  writeFile("project/a,b/prj.json", R"({"cpus": ["src0.lua"]})");
  writeFile("project/a,b/src0.lua", "--\n");
  EXPECT_FALSE(reader.RegexProjectFile("a,b", nullptr));
}

// A project without a global or teach-point script says so with an empty or
// absent name: that script is skipped (its path stays empty, so no road
// checks or runs it), never taken for the project folder itself. A script
// that is merely missing still resolves: the starters report the missing
// file with their own reply and alarm.
TEST(ProjectFiles, AnEmptyGlobalOrTeachPointIsSkipped) {
  // Only a missing global or teach point, not an empty or absent one, gives a path. "missing"
  // still resolves to "/missing.lua" under the folder.
  writeFile("project/demo/src0.lua", "--\n");
  writeFile("project/demo/global.lua", "--\n");
  writeFile("project/demo/point.lua", "--\n");
  const std::string folder = kProjects + "/demo";
  struct Case {
    const char* prj;
    const char* global;
    const char* teachPoint;
  };
  const Case cases[] = {
      {R"({"cpus": ["src0.lua"], "global": "", "teach_point": "point"})", "", "/point.lua"},
      {R"({"cpus": ["src0.lua"], "teach_point": "point"})", "", "/point.lua"},
      {R"({"cpus": ["src0.lua"], "global": null, "teach_point": "point"})", "", "/point.lua"},
      {R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": ""})", "/global.lua", ""},
      {R"({"cpus": ["src0.lua"], "global": "global.lua"})", "/global.lua", ""},
      {R"({"cpus": ["src0.lua"]})", "", ""},
      {R"({"cpus": ["src0.lua"], "global": "missing.lua", "teach_point": "missing"})", "/missing.lua",
       "/missing.lua"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prj);
    writeFile("project/demo/prj.json", c.prj);
    JsonProjectReader reader;
    st_project* project = nullptr;
    ASSERT_TRUE(reader.RegexProjectFile("demo", &project));
    // An empty tail means an empty path. Any other tail is joined to the folder.
    const auto full = [&](const char* tail) { return *tail == '\0' ? std::string() : folder + tail; };
    EXPECT_EQ(project->global.toStdString(), full(c.global));
    EXPECT_EQ(project->teachPoint.toStdString(), full(c.teachPoint));
  }
}

// The point file a project names is checked at the program's start as its
// conversion checks it: points that are not plain data refuse the start,
// whatever Lua file an earlier conversion left.
TEST(ProjectFiles, APointFileThatIsRefusedRefusesTheProject) {
  // The global is "" and is skipped. The teach point is point.json, which the project runs as
  // point.json.lua.
  writeFile("project/tp1/prj.json", R"({"cpus": ["src0.lua"], "global": "", "teach_point": "point.json"})");
  writeFile("project/tp1/src0.lua", "--\n");
  writeFile("project/tp1/point.json", pointFile(2));
  JsonProjectReader reader;
  // Converting first leaves a valid point.json.lua, so the later refusal cannot come from a
  // missing Lua file.
  ASSERT_TRUE(reader.JsonToLua("tp1/point.json"));
  ASSERT_TRUE(reader.RegexProjectFile("tp1", nullptr));

  writeFile("project/tp1/point.json", fileWith(pointValue(R"(os.execute("touch /tmp/MARK") P2)", "left")));
  OutputCapture output;
  // Resolving checks the point file again, so a refused name fails the project even though the old
  // Lua file remains. The teach-point path is then cleared.
  EXPECT_FALSE(reader.RegexProjectFile("tp1", nullptr));
  EXPECT_EQ(output.count("point[1] of " + kProjects + "/tp1/point.json"), 1u) << output.text();
  EXPECT_TRUE(reader.project->teachPoint.isEmpty());

  // A point file the conversion could not read is refused the same way.
  writeFile("project/tp1/point.json", "[{\"name\": \"P1\",");
  EXPECT_FALSE(reader.RegexProjectFile("tp1", nullptr));

  // A hand-written point script without a point file is the project's own.
  std::filesystem::remove(kProjects + "/tp1/point.json");
  EXPECT_TRUE(reader.RegexProjectFile("tp1", nullptr));
}

}  // namespace ZELOR_TEST_UNIT
