// The regular-file checks on every kind of entry, in private temporary
// folders: only regular files are opened, a link is followed only while it
// stays inside its folder, and nothing waits on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "install_paths.h"
#include "lib/common/util/atomic_file.h"
#include "lib/common/util/json_util.h"
#include "lib/common/util/regular_file.h"

using zelor::common::util::FileCheck;
namespace util = zelor::common::util;
namespace fs = std::filesystem;

namespace ZELOR_TEST_UNIT {

constexpr const char* kInside = "{\"inside\":1}";
constexpr const char* kOutside = "{\"outside\":1}";

std::string makeTemp(const char* name) {
  std::string tmpl = (fs::temp_directory_path() / name).string() + "-XXXXXX";
  return mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}

std::string readAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* nameOf(FileCheck c) {
  switch (c) {
    case FileCheck::kRegular: return "kRegular";
    case FileCheck::kMissing: return "kMissing";
    case FileCheck::kNotRegular: return "kNotRegular";
    case FileCheck::kLeavesFolder: return "kLeavesFolder";
    case FileCheck::kUnreadable: return "kUnreadable";
  }
  return "?";
}

// A folder with one entry of every kind, and a folder outside it.
class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTemp("regular-file");
    away_ = makeTemp("regular-file-away");
    ASSERT_FALSE(dir_.empty() || away_.empty());
    std::ofstream(at("file.json"), std::ios::binary) << kInside;
    std::ofstream(away_ + "/target.json", std::ios::binary) << kOutside;
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(at("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("file.json", at("link-inside").c_str()), 0);
    ASSERT_EQ(symlink("fifo", at("link-to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("folder", at("link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink((away_ + "/target.json").c_str(), at("link-outside").c_str()), 0);
    ASSERT_EQ(symlink("nothing.json", at("dangling").c_str()), 0);
    ASSERT_EQ(symlink(away_.c_str(), at("away").c_str()), 0);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::remove_all(away_);
  }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  // Whether anything holds the FIFO open for reading, or waits in its open;
  // a waiting reader is let go.
  bool fifoOpened() const {
    const int fd = open(at("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != ENXIO;
    close(fd);
    return true;
  }

  std::string dir_;
  std::string away_;
};

struct Case {
  const char* name;
  FileCheck inFolder;   // links may lead anywhere inside the folder
  FileCheck noFolder;   // no link is followed
  FileCheck replace;    // checkReplaceable inside the folder
};

const Case kCases[] = {
    {"file.json", FileCheck::kRegular, FileCheck::kRegular, FileCheck::kRegular},
    {"fifo", FileCheck::kNotRegular, FileCheck::kNotRegular, FileCheck::kNotRegular},
    {"folder", FileCheck::kNotRegular, FileCheck::kNotRegular, FileCheck::kNotRegular},
    {"link-inside", FileCheck::kRegular, FileCheck::kLeavesFolder, FileCheck::kRegular},
    {"link-to-fifo", FileCheck::kNotRegular, FileCheck::kLeavesFolder, FileCheck::kNotRegular},
    {"link-to-folder", FileCheck::kNotRegular, FileCheck::kLeavesFolder, FileCheck::kNotRegular},
    {"link-outside", FileCheck::kLeavesFolder, FileCheck::kLeavesFolder, FileCheck::kLeavesFolder},
    {"dangling", FileCheck::kMissing, FileCheck::kLeavesFolder, FileCheck::kNotRegular},
    {"away/target.json", FileCheck::kLeavesFolder, FileCheck::kRegular, FileCheck::kLeavesFolder},
    {"missing.json", FileCheck::kMissing, FileCheck::kMissing, FileCheck::kMissing},
    {"away/new.json", FileCheck::kMissing, FileCheck::kMissing, FileCheck::kLeavesFolder},
    {"new/deeper/x.json", FileCheck::kMissing, FileCheck::kMissing, FileCheck::kMissing},
};

TEST_F(RegularFile, EveryKindOfEntryIsJudgedAndOnlyRegularFilesAreRead) {
  // Run aside, so that a read that waits on the FIFO fails the test instead
  // of holding it.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      const std::string path = at(c.name);
      EXPECT_STREQ(nameOf(util::checkRegularFile(path, dir_)), nameOf(c.inFolder));
      EXPECT_STREQ(nameOf(util::checkRegularFile(path, "")), nameOf(c.noFolder));
      EXPECT_STREQ(nameOf(util::checkReplaceable(path, dir_)), nameOf(c.replace));
      for (const std::string& folder : {dir_, std::string()}) {
        std::string content = "stale";
        const FileCheck read = util::readRegularFile(path, folder, content);
        EXPECT_STREQ(nameOf(read), nameOf(folder.empty() ? c.noFolder : c.inFolder)) << "folder '" << folder << "'";
        if (read == FileCheck::kRegular) {
          EXPECT_EQ(content, readAll(path));
        } else {
          EXPECT_EQ(content, "") << "a refused read hands nothing out";
        }
      }
    }
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(done) << "a read waited on the FIFO";
  EXPECT_FALSE(fifoOpened()) << "the FIFO was opened";
  while (!done) {
    fifoOpened();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
}

TEST_F(RegularFile, OnlyPathsBelowTheProjectFollowLinksInsideIt) {
  const std::string project = zelor::paths::kProjectDir;
  EXPECT_EQ(util::linkFolderOf(project + "/settings/common.json"), project);
  for (const std::string& other : {project, project + "/", project + "x/a.json", std::string("/tmp/a.json"),
                                   std::string("relative.json"), std::string()}) {
    EXPECT_EQ(util::linkFolderOf(other), "") << other;
  }
}

// Outside the project no link is followed: the writers leave every entry
// that is not a regular file as it is, and the readers refuse it at once.
TEST_F(RegularFile, WritersAndJsonReadersLeaveEntriesThatAreNoRegularFiles) {
  rapidjson::Document doc;
  doc.Parse("{\"written\":true}");
  for (const char* name : {"fifo", "folder", "link-inside", "link-to-fifo", "link-outside", "dangling"}) {
    SCOPED_TRACE(name);
    const std::string path = at(name);
    struct stat before{};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    EXPECT_FALSE(util::writeFileAtomic(path, "{}"));
    EXPECT_EQ(util::JsonUtil::writeJsonFile(path.c_str(), &doc, true), -14);
    std::string text = "stale";
    EXPECT_EQ(util::JsonUtil::readJsonFile(path.c_str(), text), -1);
    struct stat after{};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the entry was replaced";
    EXPECT_EQ(readAll(away_ + "/target.json"), kOutside);
    EXPECT_EQ(readAll(at("file.json")), kInside);
  }
  EXPECT_FALSE(fifoOpened());
  // Nothing was left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 9);
  // A regular file is still replaced.
  EXPECT_EQ(util::JsonUtil::writeJsonFile(at("file.json").c_str(), &doc, false), 0);
  EXPECT_EQ(readAll(at("file.json")), "{\n    \"written\": true\n}");
}

}  // namespace ZELOR_TEST_UNIT
