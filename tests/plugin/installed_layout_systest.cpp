// A robot program started the way the data server's start line does: the
// installed interpreter on the installed start script.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

// The interpreter's build path two levels up is the build directory, e.g. /b/bin/host gives /b;
// the install script takes it as its argument.
std::string buildDir() { return fs::path(built::kPlcHost).parent_path().parent_path().string(); }

// Installs into the root layout first, then starts the installed interpreter on zelor.lua with the
// host, a comma-separated list of source files, the global file and the point file.
TEST(PluginInstalled, TheStartScriptRunsTeachPointGlobalAndScriptFilesInOrder) {
  const ProcessResult install = runProcess({std::string(built::kSourceDir) + "/scripts/install-root.sh", buildDir()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  ASSERT_TRUE(fs::exists(std::string(paths::kLuaDir) + "/zelor.lua"));
  ASSERT_TRUE(fs::exists(paths::kApiIni));

  FakeRequestService fake;
  fake.setLeftSpace(10);
  // The fake's current index is 31, so src0 must print "index 31".
  fake.setCurrentIndex(31);
  fs::create_directories("/tmp/prog");
  writeFile("/tmp/prog/point.lua", "io.write('point\\n')\n");
  writeFile("/tmp/prog/global.lua", "io.write('global\\n')\n");
  writeFile("/tmp/prog/src0.lua", "io.write('index ', GetQueuedCmdCurrentIndex(), '\\n')\n");
  writeFile("/tmp/prog/src1.lua", "io.write('second\\n')\n");

  std::vector<std::string> argv{"/usr/bin/env"};
  // When a sanitizer runtime was built in, env preloads it into the installed interpreter.
  if (*built::kSanitizerRuntime != '\0') argv.push_back(std::string("LD_PRELOAD=") + built::kSanitizerRuntime);
  argv.insert(argv.end(), {paths::kLuaInterpreter, std::string(paths::kLuaDir) + "/zelor.lua", "127.0.0.1",
                           "/tmp/prog/src0.lua,/tmp/prog/src1.lua", "/tmp/prog/global.lua", "/tmp/prog/point.lua"});
  const ProcessResult r = runProcess(argv);
  // Removed before any assertion, so a failed check leaves no program files behind.
  fs::remove_all("/tmp/prog");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  // Each marker is searched together with its newlines, so it matches only a whole output line.
  const std::size_t point = r.out.find("\npoint\n");
  const std::size_t global = r.out.find("\nglobal\n");
  const std::size_t index = r.out.find("\nindex 31\n");
  const std::size_t second = r.out.find("\nsecond\n");
  ASSERT_NE(point, std::string::npos) << r.out;
  ASSERT_NE(global, std::string::npos) << r.out;
  ASSERT_NE(index, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  // point runs before global, global before src0, and src0 before src1.
  EXPECT_LT(point, global);
  EXPECT_LT(global, index);
  EXPECT_LT(index, second);
  EXPECT_EQ(fake.count(51), 1u) << "the start script ran init";
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
