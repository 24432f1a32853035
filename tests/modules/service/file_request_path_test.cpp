/*
 * Checks three path helpers against tables of inputs. splitUri drops empty segments and keeps any
 * query inside the last one. filePathOf takes what follows the slash after a read, write or delete
 * operation, drops any query and fragment, and puts the rest under the project directory.
 * entrySegments refuses the root itself and any "." or ".." segment, while hasDotSegment is
 * expected to be true exactly when entrySegments refuses a path that holds a dot.
 */
#include <gtest/gtest.h>

#include "modules/service/file_request_path.h"

namespace zelor::modules::service {
namespace ZELOR_TEST_UNIT {

TEST(FileRequestPath, SplitsTheUriIntoItsNonEmptySegments) {
  struct Case {
    const char* uri;
    std::vector<std::string> segments;
  };
  const Case cases[] = {
      {"/file/read/settings/common.json", {"file", "read", "settings", "common.json"}},
      {"//file///read/", {"file", "read"}},
      {"/", {}},
      {"", {}},
      {"file", {"file"}},
      {"/file/read/a.json?x=1", {"file", "read", "a.json?x=1"}},
  };
  // The uri is streamed into each failure so the message names the input that broke.
  for (const Case& c : cases) EXPECT_EQ(splitUri(c.uri), c.segments) << c.uri;
}

TEST(FileRequestPath, NamesTheFileFromTheSlashAfterTheOperation) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // Every accepted path is expected to start with this fixed root, with the rest appended
  // unchanged, "%20" included.
  const std::string project = "/zelor/userdata/project";
  // "/file/read?x=/y" gives nothing because the operation must be followed by a slash before any
  // query, and "/file/readme" shows that a prefix match on the operation is not enough.
  const Case cases[] = {
      {"/file/read/settings/common.json", project + "/settings/common.json"},
      {"/file/write/a/b.txt", project + "/a/b.txt"},
      {"/file/delete/", project + "/"},
      {"/file/read/a%20b", project + "/a%20b"},
      {"/file/write/settings/common.json?v=2", project + "/settings/common.json"},
      {"/file/read/a.json#top", project + "/a.json"},
      {"/file/read?x=/y", std::nullopt},
      {"/file/read", std::nullopt},
      {"/file/rea", std::nullopt},
      {"/file/readme", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(filePathOf(c.uri), c.path) << c.uri;
}

TEST(FileRequestPath, NamesOnlyEntriesStrictlyBelowTheRoot) {
  struct Case {
    const char* rest;
    std::optional<std::vector<std::string>> segments;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {"/a/b.json", V{"a", "b.json"}},
      {"//a///b/", V{"a", "b"}},
      {"/a..b/.c/..d", V{"a..b", ".c", "..d"}},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/.", std::nullopt},
      {"/./", std::nullopt},
      {"/..", std::nullopt},
      {"/d1/.", std::nullopt},
      {"/d1/../d2", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entrySegments(c.rest), c.segments) << c.rest;
    // For example "/d1/../d2" is refused and holds a dot, so true; "/" is refused without a dot
    // and "/a..b/.c/..d" is accepted, so both give false.
    EXPECT_EQ(hasDotSegment(c.rest), !c.segments && std::string_view(c.rest).find('.') != std::string_view::npos)
        << c.rest;
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules::service
