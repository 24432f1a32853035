// The firmware tools' helpers log on the data server's channel: a system test,
// with IPC objects of its own.
#include "svr/quillon/subProcess/data/routes/system/firmware_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using firmware_tool::findImage;
using firmware_tool::imageName;

TEST(FirmwareTool, ImageNameByPositionAndKind) {
  struct Case {
    int index;
    bool xml;
    const char* name;
  };
  const Case cases[] = {
      {1, true, "W7Pro_UniIO_XML"}, {1, false, "W7Pro_UniIO_FOE"},
      {2, true, "W7Pro_Servo_XML"}, {2, false, "W7Pro_Servo_FOE"},
      {5, true, "W7Pro_Servo_XML"}, {5, false, "W7Pro_Servo_FOE"},
      {0, true, nullptr},           {6, false, nullptr},
      {-1, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + (c.xml ? " xml" : " foe"));
    const char* name = imageName(c.index, c.xml);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    }
  }
  EXPECT_EQ(std::strlen(imageName(3, false)), 15u);
}

class FirmwareFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "firmware_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // As the tool's shell prints its folder: no symbolic link on the way.
    top_ = fs::canonical(pattern);
    images_ = top_ / "firmware";
    fs::create_directory(images_);
  }
  void TearDown() override { fs::remove_all(top_); }

  void touch(const fs::path& path) { std::ofstream(path) << "image"; }
  static std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A tool that records its folder, argument count and arguments, one a line.
  std::string recordingTool(const std::string& before = "") {
    const fs::path tool = top_ / "tool";
    std::ofstream(tool) << "#!/bin/sh\n"
                        << before << "printf '%s\\n' \"$PWD\" \"$#\" \"$@\" > '" << (top_ / "record").string() << "'\n";
    fs::permissions(tool, fs::perms::owner_all);
    return tool.string();
  }

  fs::path top_;
  fs::path images_;
};

TEST_F(FirmwareFolder, TheFirstEntryStartingWithTheImageNameIsTaken) {
  const std::string longName = "W7Pro_Servo_FOE" + std::string(200, 'v') + ".bin";
  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {{"W7Pro_Servo_FOE_r3.bin"}, "W7Pro_Servo_FOE_r3.bin"},
      {{"readme.txt", "W7Pro_Servo_XML_r3.bin", "W7Pro_UniIO_FOE_r1.bin", "W7Pro_Servo_FOE_r4.bin"},
       "W7Pro_Servo_FOE_r4.bin"},
      {{"W7Pro_Servo_FOE"}, "W7Pro_Servo_FOE"},
      {{longName}, longName},
      {{"W7Pro_Servo_FO", "w7pro_servo_foe_r3.bin", "xW7Pro_Servo_FOE"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.empty() ? "(empty)" : c.files[0]);
    for (const auto& entry : fs::directory_iterator(images_)) fs::remove(entry.path());
    for (const std::string& f : c.files) touch(images_ / f);
    EXPECT_EQ(findImage(images_.string(), "W7Pro_Servo_FOE"), c.found);
  }
  EXPECT_EQ(findImage((top_ / "none").string(), "W7Pro_Servo_FOE"), std::nullopt);
}

// No shell sees the file name: it reaches the tool as one argument, whatever
// it holds, and the tool runs in the image folder.
TEST_F(FirmwareFolder, TheToolGetsEachArgumentWholeInTheImageFolder) {
  const std::string tool = recordingTool();
  const std::vector<std::string> names = {"W7Pro_UniIO_XML;touch x", "W7Pro_UniIO_XML $(touch x) `touch x`",
                                          "W7Pro_UniIO_XML a b\tc", "W7Pro_UniIO_XML" + std::string(300, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::remove(top_ / "record");
    EXPECT_TRUE(firmware_tool::run(tool, {tool, "eth0", "1", "-w", name}, images_.string()));
    EXPECT_EQ(readText(top_ / "record"), images_.string() + "\n4\neth0\n1\n-w\n" + name + "\n");
    EXPECT_FALSE(fs::exists(images_ / "x"));
    EXPECT_FALSE(fs::exists("x"));
  }
}

// The data server's own descriptors (sockets, logs) stay with it: a tool
// that hangs holds no port.
TEST_F(FirmwareFolder, TheToolInheritsOnlyTheStandardDescriptors) {
  const std::string tool = recordingTool("ls /proc/self/fd > '" + (top_ / "fds").string() + "'\n");
  // Not close-on-exec, and far above what ls opens itself.
  const int opened = open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  const int kept = fcntl(opened, F_DUPFD, 200);
  close(opened);
  ASSERT_GE(kept, 200);
  EXPECT_TRUE(firmware_tool::run(tool, {tool, "eth0", "1", "image"}, images_.string()));
  close(kept);
  std::istringstream listed(readText(top_ / "fds"));
  std::vector<int> fds;
  for (int fd = 0; listed >> fd;) fds.push_back(fd);
  ASSERT_FALSE(fds.empty());
  EXPECT_EQ(std::count(fds.begin(), fds.end(), kept), 0) << readText(top_ / "fds");
}

// The route reads the result memory once run returns, so run must not return
// before the tool has ended, also when SIGCHLD is ignored (as it is once a
// Lua program was started) and waitpid reports no status.
TEST_F(FirmwareFolder, RunReturnsOnlyAfterTheToolEnded) {
  const std::string tool = recordingTool("sleep 0.3\n");
  for (const bool ignoreChild : {false, true}) {
    SCOPED_TRACE(ignoreChild ? "SIGCHLD ignored" : "SIGCHLD default");
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = ignoreChild ? SIG_IGN : SIG_DFL;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
    fs::remove(top_ / "record");
    EXPECT_TRUE(firmware_tool::run(tool, {tool, "eth0", "3", "image"}, images_.string()));
    EXPECT_EQ(readText(top_ / "record"), images_.string() + "\n3\neth0\n3\nimage\n");
    sigaction(SIGCHLD, &old, nullptr);
  }
}

// A folder that cannot be entered runs nothing (the tool would program the
// wrong file); a missing tool just ends.
TEST_F(FirmwareFolder, NothingRunsOutsideTheImageFolder) {
  const std::string tool = recordingTool();
  firmware_tool::run(tool, {tool, "eth0", "2", "image"}, (top_ / "none").string());
  EXPECT_FALSE(fs::exists(top_ / "record"));
  const std::string missing = (top_ / "missing").string();
  firmware_tool::run(missing, {missing, "eth0", "2", "image"}, images_.string());
  EXPECT_FALSE(fs::exists(top_ / "record"));
}

}  // namespace ZELOR_TEST_UNIT
