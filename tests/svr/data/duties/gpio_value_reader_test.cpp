#include "svr/quillon/subProcess/data/duties/gpio_value_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

using Level = GpioValueReader::Level;

class GpioValue : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gpio_value_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/value";
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  // Rewrites the file in place, as the kernel's value file changes.
  void write(const std::string& text) { std::ofstream(path_, std::ios::trunc) << text; }

  std::string dir_;
  std::string path_;
};

TEST_F(GpioValue, OnlyAReadValueGivesALevelAndOnlyItsFirstCharacterCounts) {
  struct Case {
    const char* text;
    Level level;
  };
  const Case cases[] = {
      {"1\n", Level::kHigh}, {"1", Level::kHigh},    {"0\n", Level::kLow}, {"0", Level::kLow},
      {" 1\n", Level::kLow}, {"10\n", Level::kHigh}, {"x", Level::kLow},   {"", Level::kUnknown},
  };
  GpioValueReader reader(path_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("value \"") + c.text + "\"");
    write(c.text);
    // The same open file, read again from its start.
    EXPECT_EQ(reader.read().level, c.level);
    EXPECT_EQ(reader.read().level, c.level);
  }
}

TEST_F(GpioValue, AMissingOrUnreadableFileGivesNoLevelAndIsReportedOncePerFailingStreak) {
  GpioValueReader reader(path_);
  GpioValueReader::Sample first = reader.read();
  EXPECT_EQ(first.level, Level::kUnknown);
  EXPECT_TRUE(first.firstFailure);
  EXPECT_NE(first.error.find(path_), std::string::npos) << first.error;
  for (int i = 0; i < 3; ++i) {
    const GpioValueReader::Sample again = reader.read();
    EXPECT_EQ(again.level, Level::kUnknown);
    EXPECT_FALSE(again.firstFailure);
  }

  // The file appears: the reader opens it on its next sample.
  write("1\n");
  EXPECT_EQ(reader.read().level, Level::kHigh);

  // Emptied (a half-done rewrite): unknown, never low; reported anew.
  write("");
  const GpioValueReader::Sample empty = reader.read();
  EXPECT_EQ(empty.level, Level::kUnknown);
  EXPECT_TRUE(empty.firstFailure);
  EXPECT_FALSE(reader.read().firstFailure);

  // Back with a value after the failures: a low value counts at once.
  write("0\n");
  EXPECT_EQ(reader.read().level, Level::kLow);
}

TEST_F(GpioValue, ADirectoryInPlaceOfTheFileIsAReadFailure) {
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  GpioValueReader reader(path_);
  const GpioValueReader::Sample s = reader.read();
  EXPECT_EQ(s.level, Level::kUnknown);
  EXPECT_TRUE(s.firstFailure);
  rmdir(path_.c_str());
}

}  // namespace ZELOR_TEST_UNIT
