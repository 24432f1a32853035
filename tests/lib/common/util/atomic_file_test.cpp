// Every whole-file writer of the settings files: a name as long as the file
// system allows is written, and a write the disk has no room for fails,
// leaving the old file's bytes and no temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "lib/common/util/atomic_file.h"
#include "lib/common/util/json_util.h"
#include "tests/harness/file_size_limit.h"

namespace util = zelor::common::util;
namespace fs = std::filesystem;

namespace ZELOR_TEST_UNIT {

struct Writer {
  const char* name;
  std::function<bool(const std::string& path, const std::string& text)> write;
};

// `text` is a JSON document, so that every writer can take it.
const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"writeFileAtomic", [](const std::string& p, const std::string& t) { return util::writeFileAtomic(p, t); }},
      {"replaceOwnFile", [](const std::string& p, const std::string& t) { return util::replaceOwnFile(p, t); }},
      {"writeJsonFile",
       [](const std::string& p, const std::string& t) {
         rapidjson::Document doc;
         doc.Parse(t.data(), t.size());
         return util::JsonUtil::writeJsonFile(p.c_str(), &doc, true) == 0;
       }},
  };
  return all;
}

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "atomic-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    return out;
  }

  fs::path dir_;
};

TEST_F(AtomicFile, NamesUpToTheFileSystemsLimitAreWritten) {
  const long limit = pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GE(limit, 255);
  for (const std::size_t length : {std::size_t{250}, std::size_t{254}, std::size_t{255}}) {
    for (const Writer& w : writers()) {
      SCOPED_TRACE(std::string(w.name) + ", a name of " + std::to_string(length) + " bytes");
      const fs::path p = dir_ / (std::string(length - 5, 'n') + ".json");
      ASSERT_EQ(p.filename().string().size(), length);
      EXPECT_TRUE(w.write(p.string(), "{\"written\": 1}"));
      EXPECT_NE(read(p).find("\"written\""), std::string::npos);
      // Replaced again: the name is taken whether or not the file exists.
      EXPECT_TRUE(w.write(p.string(), "{\"again\": 2}"));
      EXPECT_NE(read(p).find("\"again\""), std::string::npos);
      EXPECT_EQ(names(), std::vector<std::string>{p.filename().string()});
      fs::remove(p);
    }
  }
}

TEST_F(AtomicFile, AWriteWithoutRoomKeepsTheOldBytesAndLeavesNothing) {
  const std::string old = "{\"old\": true}";
  const std::string large = "{\"new\": \"" + std::string(8192, 'x') + "\"}";
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    const fs::path p = dir_ / "common.json";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << old;
    {
      zelor::test::FileSizeLimit full(old.size() + 16);
      ASSERT_TRUE(full.set());
      EXPECT_FALSE(w.write(p.string(), large));
    }
    EXPECT_EQ(read(p), old);
    EXPECT_EQ(names(), std::vector<std::string>{"common.json"});
    // A file that did not exist stays missing.
    const fs::path fresh = dir_ / "fresh.json";
    {
      zelor::test::FileSizeLimit full(16);
      ASSERT_TRUE(full.set());
      EXPECT_FALSE(w.write(fresh.string(), large));
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(names(), std::vector<std::string>{"common.json"});
    // With room, the same write happens.
    EXPECT_TRUE(w.write(p.string(), large));
    EXPECT_NE(read(p).find(std::string(8192, 'x')), std::string::npos);
    fs::remove(p);
  }
}

// The settings editor's road: the temporary file, written and closed, is
// changed in place before it replaces the file; an amend step that fails
// gives the replacement up.
TEST_F(AtomicFile, AnAmendStepChangesTheNewFileOrGivesTheReplacementUp) {
  const fs::path p = dir_ / "settings.ini";
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flushed" : "not flushed");
    std::ofstream(p, std::ios::binary | std::ios::trunc) << "old";
    std::string seen;
    const auto amend = [&](bool result) {
      return [&seen, result](const std::string& temp) {
        seen = temp;
        std::ofstream(temp, std::ios::binary | std::ios::app) << " amended";
        return result;
      };
    };
    EXPECT_FALSE(util::replaceThroughTemp(p.string(), "new", 0600, flush, amend(false)));
    EXPECT_EQ(read(p), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"settings.ini"});

    EXPECT_TRUE(util::replaceThroughTemp(p.string(), "new", 0600, flush, amend(true)));
    EXPECT_EQ(fs::path(seen).parent_path(), dir_);
    EXPECT_EQ(read(p), "new amended");
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names(), std::vector<std::string>{"settings.ini"});
  }
}

// What a route wrote is flushed with its folder; a path that is no regular
// file fails, a FIFO at once (opening it to read would wait for a writer).
TEST_F(AtomicFile, FlushingFilesAndFoldersFailsForWhatIsNoFile) {
  const fs::path written = dir_ / "point.json.lua";
  ASSERT_TRUE(util::writeFileAtomic(written.string(), "P1={}\n"));
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    bool flushed;
  };
  const Case cases[] = {
      {"a written file", {written.string()}, true},
      {"a missing file", {(dir_ / "none.lua").string()}, false},
      {"a FIFO", {fifo.string()}, false},
      {"a written file beside a missing one", {written.string(), (dir_ / "none.lua").string()}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::flushFilesAndFolders(c.paths), c.flushed) << c.what;
  }
}

}  // namespace ZELOR_TEST_UNIT
