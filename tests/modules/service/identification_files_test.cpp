/*
 * Checks moveIdentificationFiles, which takes a source directory, a name prefix and a destination
 * ending in "/", and returns how many files it moved. Only the caller's own regular files with the
 * prefix are expected to move, overwriting what the destination holds. Links, directories, hard
 * links, pipes, other users' files and unprefixed files stay in the source. A missing destination
 * leaves every source where it was and is not created.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "modules/service/identify_service.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::modules::service {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::test::readFile;
using zelor::test::TempDir;

// The temporary stream truncates the file and is closed at the end of the statement, so the text
// is on disk before the next line runs.
void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(IdentificationFiles, MovesRegularFilesAndKeepsWhatCouldNotBeCopied) {
  TempDir dir;
  const fs::path src = fs::path(dir.path()) / "tmp";
  const fs::path dest = fs::path(dir.path()) / "identify";
  fs::create_directories(src);
  fs::create_directories(dest);
  write(src / "identify1.csv", "1,2\n");
  write(src / "identify2.csv", "3,4\n");
  write(src / "other.csv", "x");
  // The link's target lies outside the source directory, so the target file can later show whether
  // the link was followed.
  write(dir.path() + "/target.csv", "linked");
  fs::create_symlink(dir.path() + "/target.csv", src / "identify_link.csv");
  fs::create_directories(src / "identify_dir");
  // This is longer than the new content, so an overwrite that did not truncate would leave its
  // tail behind and fail the check below.
  write(dest / "identify1.csv", "old content that is longer");

  EXPECT_EQ(moveIdentificationFiles(src.string(), "identify", dest.string() + "/"), 2);
  EXPECT_EQ(readFile(dest / "identify1.csv"), "1,2\n");
  EXPECT_EQ(readFile(dest / "identify2.csv"), "3,4\n");
  // symlink_status looks at the entry itself, so a link copied into the destination counts even if
  // its target is missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "identify_link.csv"))) << "a link was followed";
  EXPECT_FALSE(fs::exists(src / "identify1.csv"));
  EXPECT_FALSE(fs::exists(src / "identify2.csv"));
  EXPECT_TRUE(fs::is_symlink(src / "identify_link.csv"));
  EXPECT_EQ(readFile(dir.path() + "/target.csv"), "linked");
  EXPECT_TRUE(fs::is_directory(src / "identify_dir"));
  EXPECT_FALSE(fs::exists(dest / "identify_dir"));
  EXPECT_TRUE(fs::exists(src / "other.csv"));
  EXPECT_FALSE(fs::exists(dest / "other.csv"));

  // Nothing more to move: nothing happens.
  fs::remove(src / "identify_link.csv");
  // identify_dir has the prefix but is a directory, and other.csv lacks the prefix, so nothing is
  // counted.
  EXPECT_EQ(moveIdentificationFiles(src.string(), "identify", dest.string() + "/"), 0);

  // A destination that cannot take the files: the sources stay.
  write(src / "identify3.csv", "5,6\n");
  // With a destination that does not exist nothing moves, so the new source file must keep its
  // content.
  EXPECT_EQ(moveIdentificationFiles(src.string(), "identify", dir.path() + "/missing/"), 0);
  EXPECT_EQ(readFile(src / "identify3.csv"), "5,6\n");
  EXPECT_FALSE(fs::exists(dir.path() + "/missing"));
}

// Files planted in /tmp by another user must not carry what only the
// controller's user may read into the folder the file server publishes.
TEST(IdentificationFiles, TakesOnlyItsOwnRegularFilesAndNeverFollowsLinks) {
  TempDir dir;
  const fs::path src = fs::path(dir.path()) / "tmp";
  const fs::path dest = fs::path(dir.path()) / "identify";
  const fs::path secret = fs::path(dir.path()) / "secret";
  fs::create_directories(src);
  fs::create_directories(dest);
  write(secret, "root only");
  chmod(secret.c_str(), 0600);
  write(dir.path() + "/elsewhere.csv", "elsewhere");

  struct Planted {
    const char* name;
    void (*plant)(const fs::path& at, const fs::path& secret);
  };
  const Planted planted[] = {
      {"identify_link.csv", [](const fs::path& at, const fs::path& s) { fs::create_symlink(s, at); }},
      {"identify_hard.csv", [](const fs::path& at, const fs::path& s) { fs::create_hard_link(s, at); }},
      {"identify_fifo.csv", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
      {"identify_other.csv",
       [](const fs::path& at, const fs::path&) {
         write(at, "another user's");
         // Giving a file to another user needs the privilege to change owners; without it the
         // assertion fails here.
         ASSERT_EQ(chown(at.c_str(), geteuid() + 1, getegid()), 0);
       }},
  };
  for (const Planted& p : planted) p.plant(src / p.name, secret);
  write(src / "identify1.csv", "mine");
  // A link waiting in the destination is replaced, never written through.
  write(src / "identify2.csv", "mine too");
  // The destination already holds a link to a file outside it, under the same name as a file being
  // moved.
  fs::create_symlink(dir.path() + "/elsewhere.csv", dest / "identify2.csv");

  EXPECT_EQ(moveIdentificationFiles(src.string(), "identify", dest.string() + "/"), 2);
  EXPECT_EQ(readFile(dest / "identify1.csv"), "mine");
  // symlink_status checks the entry itself, so a link left in place would not pass as a regular
  // file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest / "identify2.csv")));
  EXPECT_EQ(readFile(dest / "identify2.csv"), "mine too");
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.name);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / p.name))) << "copied";
    EXPECT_TRUE(fs::exists(fs::symlink_status(src / p.name))) << "removed although not copied";
  }
  // Both link targets keep their content, so no copy was written through a link.
  EXPECT_EQ(readFile(dir.path() + "/elsewhere.csv"), "elsewhere");
  EXPECT_EQ(readFile(secret), "root only");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules::service
