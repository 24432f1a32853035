// A remote run-script request travels from the data server through the
// message router of segment 12 into brevan, which starts the interpreter.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "install_paths.h"
#include "tests/harness/orphan_reaper.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/modules/support/data_server_host.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

// The fixture start script writes each of its arguments here as one line.
constexpr const char* kArgsFile = "/tmp/lua_args.txt";

// Two levels above the built PLC host path; this is the folder given to the install script.
std::string buildDir() { return fs::path(built::kPlcHost).parent_path().parent_path().string(); }

// brevan's console (the FIFO), read as it comes.
class Console {
 public:
  // This waits until brevan has created the FIFO. If it never does, fd_ stays -1 and text() stays
  // empty.
  Console() {
    waitFor([&] { return (fd_ = open(zelor::paths::kFifoBrevan, O_RDONLY | O_NONBLOCK)) >= 0; }, kStartUpDeadline);
  }
  ~Console() {
    if (fd_ >= 0) close(fd_);
  }
  // Drains everything readable right now into text_ and returns the whole accumulated text.
  const std::string& text() {
    char buf[65536];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<std::size_t>(n));
    return text_;
  }
  bool waitForText(const std::string& line, std::chrono::milliseconds timeout) {
    return zelor::test::waitFor([&] { return text().find(line) != std::string::npos; }, timeout);
  }

 private:
  int fd_ = -1;
  std::string text_;
};

// A project whose scripts exist, and the start script that records the
// arguments it was given.
void writeFixtures(const fs::path& project) {
  fs::create_directories(project);
  // Scripts are named as in this file. The expected arguments show point becoming point.lua.
  std::ofstream(project / "prj.json")
      << R"({"cpus": ["src0.lua", "src1.lua"], "global": "global.lua", "teach_point": "point"})";
  for (const char* f : {"src0.lua", "src1.lua", "global.lua", "point.lua"}) std::ofstream(project / f) << "-- fixture\n";
  fs::create_directories(zelor::paths::kLuaDir);
  // The start script writes arg[1] to arg[#arg] to kArgsFile, one per line.
  std::ofstream(std::string(zelor::paths::kLuaDir) + "/zelor.lua")
      << "local f = io.open(\"" << kArgsFile << "\", \"w\")\n"
      << "for i = 1, #arg do f:write(arg[i], \"\\n\") end\n"
      << "f:close()\n";
}

TEST(LuaStart, ARemoteRunRequestStartsTheInterpreterThroughBrevansRouter) {
  OrphanReaper reaper;
  const ProcessResult install = runProcess({std::string(built::kSourceDir) + "/scripts/install-root.sh", buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const fs::path project = fs::path(zelor::paths::kProjectDir) / "project" / "luafix";
  writeFixtures(project);

  DataServerHost host;
  ASSERT_TRUE(host.started()) << host.diagnostics();
  Brevan brevan;
  Console console;
  ASSERT_TRUE(brevan.waitForPorts(kStartUpDeadline)) << brevan.originalStdout();

  robotMap& map = robotMap::instance();
  const char name[] = "luafix";
  // sizeof includes the terminating NUL, so all 7 bytes are copied and the name ends in the map.
  std::memcpy(map.entry() + robot_map::kScriptName, name, sizeof name);
  // This is set only after the name is in place, so the request never sees a partial name.
  map.storeWord(robot_map::kRunRequest, 1);

  // The wait ends once point.lua, the last argument, has appeared.
  ASSERT_TRUE(waitFor([] { return readFile(kArgsFile).find("point.lua") != std::string::npos; }, kStartUpDeadline))
      << console.text() << host.diagnostics();
  const std::string dir = project.string() + "/";
  // The arguments in order: "null", the cpus paths joined by a comma, the global path, then the
  // teach point path.
  EXPECT_EQ(readFile(kArgsFile), "null\n" + dir + "src0.lua," + dir + "src1.lua\n" + dir + "global.lua\n" + dir +
                                     "point.lua\n");
  EXPECT_TRUE(console.waitForText("[OnMessage], len:", kEventDeadline)) << console.text();
  EXPECT_NE(console.text().find("type:1 \n"), std::string::npos) << console.text();
  EXPECT_TRUE(console.waitForText("[MessageRouter::OnMessage] cmd: /zelor/bin/bin/lua /zelor/bin/lua/zelor.lua null \"",
                                  kEventDeadline))
      << console.text();
  // The run request word must be cleared back to 0 once it has been handled.
  EXPECT_EQ(map.loadWord(robot_map::kRunRequest), 0);
  EXPECT_EQ(host.diagnostics().find("Can't find ISubProcess:1"), std::string::npos) << "the Lua kind exists";
  fs::remove_all(project);
  unlink(kArgsFile);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
