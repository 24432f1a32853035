// Whole-file reading and writing of the settings-file utilities, in a private
// temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "lib/common/util/json_util.h"

using zelor::common::util::JsonUtil;
namespace fs = std::filesystem;

namespace ZELOR_TEST_UNIT {

// Each test gets its own mkdtemp folder, removed with everything in it afterwards.
class JsonFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "jsonutil-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static void write(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts the folder's entries, so a leftover temporary file shows as an extra one.
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(JsonFile, ReadersAgreeOnMissingBrokenAndGoodFiles) {
  struct Case {
    const char* name;
    const char* content;  // null: no file
    int status;
  };
  // Every reader overload returns -1 for a missing file and -2 for text that does not parse, an
  // empty file included.
  const Case cases[] = {
      {"missing.json", nullptr, -1},
      {"broken.json", "{\"a\": ", -2},
      {"empty.json", "", -2},
      {"good.json", "{\"a\":[1,2],\"b\":\"x\"}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path(c.name);
    if (c.content != nullptr) write(p, c.content);

    // The pointer starts at a non-null sentinel, so a failed read is seen to set it to nullptr
    // rather than leave it.
    rapidjson::Document* allocated = reinterpret_cast<rapidjson::Document*>(0x1);
    EXPECT_EQ(JsonUtil::readJsonFile(p.c_str(), &allocated), c.status);
    if (c.status == 0) {
      ASSERT_NE(allocated, nullptr);
      EXPECT_EQ((*allocated)["b"], "x");
      delete allocated;
    } else {
      EXPECT_EQ(allocated, nullptr) << "a failed read hands out no document";
    }

    rapidjson::Document doc;
    EXPECT_EQ(JsonUtil::readJsonFile(p.c_str(), doc), c.status);

    std::string text = "stale";
    // The string overload pretty-prints the parsed document with four-space indents and empties
    // the string on failure.
    EXPECT_EQ(JsonUtil::readJsonFile(p.c_str(), text), c.status);
    if (c.status == 0) {
      EXPECT_EQ(text, "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": \"x\"\n}");
    } else {
      EXPECT_EQ(text, "");
    }
  }
  rapidjson::Document doc;
  // A null path is reported like a missing file.
  EXPECT_EQ(JsonUtil::readJsonFile(static_cast<const char*>(nullptr), doc), -1);
}

// The parser and the writer recurse once per level: a file nested far deeper
// than any settings file overflowed the stack. Brackets inside strings count
// nothing.
TEST_F(JsonFile, FilesNestedDeeperThanTheLimitAreRefused) {
  struct Case {
    std::string name;
    std::string content;
    int status;
  };
  // The limit is 64 levels counting the outer object: 63 arrays inside it pass, 64 are refused.
  // Brackets inside a string, even after an escaped quote, add no depth.
  const Case cases[] = {
      {"200000 open arrays", std::string(200000, '['), -2},
      {"64 levels", "{\"b\":" + std::string(63, '[') + std::string(63, ']') + "}", 0},
      {"65 levels", "{\"b\":" + std::string(64, '[') + std::string(64, ']') + "}", -2},
      {"brackets in a string", "{\"b\":\"" + std::string(1000, '[') + "\"}", 0},
      {"escaped quote in a string", "{\"b\":\"\\\"" + std::string(1000, '{') + "\"}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("nested.json");
    write(p, c.content);
    rapidjson::Document doc;
    EXPECT_EQ(JsonUtil::readJsonFile(p.c_str(), doc), c.status);
    std::string text;
    EXPECT_EQ(JsonUtil::readJsonFile(p.c_str(), text), c.status);
    // The overload that hands out a new document (the safe-signal settings).
    rapidjson::Document* handed = nullptr;
    EXPECT_EQ(JsonUtil::readJsonFile(p.c_str(), &handed), c.status);
    // On failure the pointer overload hands out nothing, and delete on the null result does
    // nothing.
    EXPECT_EQ(handed != nullptr, c.status == 0);
    delete handed;
    rapidjson::Document converted;
    std::string copy = c.content;
    // str2json reports any failure as -1, not -2.
    EXPECT_EQ(JsonUtil::str2json(converted, copy), c.status == 0 ? 0 : -1);
  }
}

TEST_F(JsonFile, WriteRefusesBadArgumentsWithoutTouchingTheDisk) {
  rapidjson::Document good;
  good.Parse("{\"k\": 1}");
  rapidjson::Document broken;
  broken.Parse("{");
  rapidjson::Document notANumber;
  notANumber.SetObject();
  // NaN has no JSON form, so writing it fails like a document with a parse error.
  notANumber.AddMember("k", std::numeric_limits<double>::quiet_NaN(), notANumber.GetAllocator());

  const std::string existing = path("existing.json");
  write(existing, "{\"old\": true}");
  struct Case {
    const char* what;
    const char* path;
    rapidjson::Document* doc;
    bool create;
    int status;
  };
  const std::string fresh = path("fresh.json");
  // Each refusal has its own status: -11 null path, -12 null document, -13 a document with a parse
  // error or no JSON form, -123 a missing file without create.
  const Case cases[] = {
      {"null path", nullptr, &good, true, -11},
      {"null document", existing.c_str(), nullptr, true, -12},
      {"parse error", existing.c_str(), &broken, true, -13},
      {"value without a JSON form", existing.c_str(), &notANumber, true, -13},
      {"no file and no create", fresh.c_str(), &good, false, -123},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonUtil::writeJsonFile(c.path, c.doc, c.create), c.status) << c.what;
  }
  // None of these touch the disk: the existing file keeps its text and neither the fresh file nor
  // a temporary appears.
  EXPECT_EQ(read(existing), "{\"old\": true}");
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(entries(), 1u) << "no temporary file is left behind";
}

TEST_F(JsonFile, WriteReplacesTheWholeFilePrettyPrinted) {
  const std::string p = path("settings.json");
  // The old text is longer than the new, so a file that was not truncated would keep a tail and
  // fail the exact comparison.
  write(p, "{\"a\": 1, \"long\": \"................................................\"}");
  // The mode is set so the check below can tell that it survived the replacement.
  chmod(p.c_str(), 0600);
  rapidjson::Document doc;
  doc.Parse("{\"b\":[true,null]}");
  ASSERT_EQ(JsonUtil::writeJsonFile(p.c_str(), &doc, false), 0);
  EXPECT_EQ(read(p), "{\n    \"b\": [\n        true,\n        null\n    ]\n}");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its mode";
  EXPECT_EQ(entries(), 1u);
}

TEST_F(JsonFile, WriteCreatesMissingFoldersLiterally) {
  rapidjson::Document doc;
  doc.Parse("{\"k\": 2}");
  // Shell characters in a folder name are only characters.
  const std::string folder = path("a b;touch pwned/$(touch pwned2)/deep");
  const std::string p = folder + "/x.json";
  ASSERT_EQ(JsonUtil::writeJsonFile(p.c_str(), &doc, true), 0);
  EXPECT_EQ(read(p), "{\n    \"k\": 2\n}");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(path("pwned")));
  EXPECT_FALSE(fs::exists("pwned2"));

  // A folder that cannot be made: the second attempt fails.
  write(path("plain"), "");
  const std::string blocked = path("plain/sub/x.json");
  EXPECT_EQ(JsonUtil::writeJsonFile(blocked.c_str(), &doc, true), -3);
}

TEST_F(JsonFile, TextAndDocumentConvertBothWays) {
  rapidjson::Document doc;
  std::string text = "[1, {\"a\": \"b\"}]";
  // str2json takes the text as a non-const string; json2str gives back the same four-space pretty
  // print the readers use.
  ASSERT_EQ(JsonUtil::str2json(doc, text), 0);
  std::string out;
  ASSERT_EQ(JsonUtil::json2str(doc, out), 0);
  EXPECT_EQ(out, "[\n    1,\n    {\n        \"a\": \"b\"\n    }\n]");
  // Text cut off inside an array fails with -1.
  std::string bad = "[1,";
  EXPECT_EQ(JsonUtil::str2json(doc, bad), -1);
}

}  // namespace ZELOR_TEST_UNIT
