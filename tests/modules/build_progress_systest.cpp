// The run command's build step shows the build's progress as lines that a
// terminal and a log both show at once: ninja's step lines, thinned, a line
// while no step finishes, and every other line of the build as it is. A
// stand-in cmake plays the build.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "tests/harness/process.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

// A cmake that configures nothing and builds in three steps, the first long.
void writeStandInCmake(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path cmake = dir / "cmake";
  std::ofstream(cmake) << "#!/bin/sh\n"
                          "case \"$1\" in --build) ;; *) exit 0 ;; esac\n"
                          "echo '[1/3] Building CXX object a.o'\n"
                          "sleep 1\n"
                          "echo 'a.cpp:1:1: warning: something'\n"
                          "echo '[2/3] Building CXX object b.o'\n"
                          "echo '[3/3] Linking CXX shared library libx.so'\n"
                          "exit \"${STAND_IN_BUILD_STATUS:-0}\"\n";
  fs::permissions(cmake, fs::perms::owner_all);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BuildProgress, TheBuildShowsItsStepsAndWhileItIsQuietThatItGoesOn) {
  const fs::path dir = "/tmp/build_progress_bin";
  writeStandInCmake(dir);
  struct Case {
    const char* status;
    int exitCode;
  };
  for (const Case& c : {Case{"0", 0}, Case{"3", 3}}) {
    const std::string script = std::string(built::kSourceDir) + "/scripts/build-release.sh";
    const ProcessResult r =
        runProcess({"/usr/bin/env", "PATH=" + dir.string() + ":" + std::getenv("PATH"), "ZELOR_BUILD_QUIET_SECONDS=0.2",
                    std::string("STAND_IN_BUILD_STATUS=") + c.status, script});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    // The lines after the first step, each run of quiet lines as one "quiet"
    // (a busy machine may be quiet before the first step too).
    std::vector<std::string> shown;
    int quietAfterFirst = 0;
    bool first = false;
    for (const std::string& line : lines) {
      first = first || line.rfind("[1/3] ", 0) == 0;
      if (!first) continue;
      if (line.rfind("build-release.sh: still building, ", 0) == 0) {
        EXPECT_EQ(line.rfind("build-release.sh: still building, 1/3 steps done after 0 min ", 0), 0u) << line;
        ++quietAfterFirst;
        if (shown.back() != "quiet") shown.push_back("quiet");
      } else {
        shown.push_back(line);
      }
    }
    // The second step came within 10 s of the first: thinned out.
    const std::vector<std::string> expected{"[1/3] Building CXX object a.o", "quiet", "a.cpp:1:1: warning: something",
                                            "[3/3] Linking CXX shared library libx.so"};
    EXPECT_EQ(shown, expected) << r.out;
    EXPECT_GE(quietAfterFirst, 2) << r.out;
    // The first line, at once, says what is checked before the build's.
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("setup.sh: checking that the ", 0), 0u) << r.out;
    EXPECT_EQ(lines[1].rfind("build-release.sh: building ", 0), 0u) << r.out;
  }
  fs::remove_all(dir);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
