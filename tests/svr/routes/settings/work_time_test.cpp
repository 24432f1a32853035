/*
 * Checks the work-time helpers: powerOnText splits a second count into days and a clock time, save
 * adds the seconds since the last save to a power-on total and an enabled total and writes both to
 * a file, and recordReply turns both totals into JSON. The fixture gives each test its own
 * temporary folder and reads the written file back byte by byte.
 */
#include "svr/quillon/subProcess/data/duties/work_time.h"
#include "svr/quillon/subProcess/data/routes/settings/work_time_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

class WorkTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable array and
    // the folder name is read back from it.
    char pattern[] = "/tmp/work_time_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/runTimeInfo.bin";
  }
  void TearDown() override {
    // Only the one file save writes is removed before the folder, and rmdir fails if anything else
    // was left in it.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string bytes() {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string dir_;
  std::string path_;
};

TEST(WorkTimeText, SplitsThePowerOnTotal) {
  // 90061 s is one day (86400 s) plus 3661 s, which is 1 h 1 min 1 s. The fields are not
  // zero-padded.
  EXPECT_EQ(work_time::powerOnText(90061), "PowerOnTime:1Day1:1:1");
  EXPECT_EQ(work_time::powerOnText(0), "PowerOnTime:0Day0:0:0");
  EXPECT_EQ(work_time::powerOnText(86399), "PowerOnTime:0Day23:59:59");
}

TEST_F(WorkTime, WritesBothTotalsLittleEndianAsANewReadableFile) {
  std::int32_t totals[2] = {90000, 0x01020304};
  std::time_t start = 1000;
  std::time_t enabled = 1050;
  // From start 1000 to now 1061 adds 61 s to the power-on total (90000 becomes 90061). From
  // enabled 1050 it adds 11 s to the second total.
  ASSERT_TRUE(work_time::save(path_, totals, start, &enabled, 1061));
  EXPECT_EQ(totals[0], 90061);
  EXPECT_EQ(totals[1], 0x01020304 + 11);
  const std::string b = bytes();
  ASSERT_EQ(b.size(), 8u);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 90061 & 0xff);
  EXPECT_EQ(static_cast<unsigned char>(b[1]), (90061 >> 8) & 0xff);
  EXPECT_EQ(static_cast<unsigned char>(b[2]), (90061 >> 16) & 0xff);
  EXPECT_EQ(static_cast<unsigned char>(b[3]), 0);
  // 0x01020304 + 11 is 0x0102030f, so the lowest byte, written first, is 0x0f and the highest, at
  // offset 7, is 0x01.
  EXPECT_EQ(static_cast<unsigned char>(b[4]), 0x0f);  // 0x01020304 + 11
  EXPECT_EQ(static_cast<unsigned char>(b[7]), 0x01);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(WorkTime, ASecondSaveCountsEachSpanOnce) {
  std::int32_t totals[2] = {0, 0};
  std::time_t start = 100;
  std::time_t enabled = 100;
  ASSERT_TRUE(work_time::save(path_, totals, start, &enabled, 110));
  ASSERT_TRUE(work_time::save(path_, totals, start, &enabled, 112));
  // Saves at 110 and then 112 give 12, not 10 + 12, because each save moves start, and the enabled
  // time, up to now, as the check on start shows.
  EXPECT_EQ(totals[0], 12);
  EXPECT_EQ(totals[1], 12);
  EXPECT_EQ(start, 112);
  // Not enabled: only the power-on total grows.
  ASSERT_TRUE(work_time::save(path_, totals, start, nullptr, 115));
  EXPECT_EQ(totals[0], 15);
  EXPECT_EQ(totals[1], 12);
  // A clock set back adds nothing.
  ASSERT_TRUE(work_time::save(path_, totals, start, nullptr, 50));
  EXPECT_EQ(totals[0], 15);
}

TEST_F(WorkTime, AFolderThatCannotBeWrittenIsReported) {
  std::int32_t totals[2] = {0, 0};
  std::time_t start = 0;
  // The parent folder does not exist, so the file cannot be created and save returns false.
  EXPECT_FALSE(work_time::save(dir_ + "/missing/runTimeInfo.bin", totals, start, nullptr, 1));
}

TEST(WorkTimeRecord, ReplySplitsBothSpansIntoDaysHoursMinutesSeconds) {
  EXPECT_EQ(work_time::recordReply(0, 0),
            "{\"powerOnTime\":{\"days\":0,\"hour\":0,\"min\":0,\"sec\":0 },"
            "\"servoEnableTime\":{\"days\":0,\"hour\":0,\"min\":0,\"sec\":0}}");
  // 2 days 3 h 4 min 5 s; 86399 s.
  EXPECT_EQ(work_time::recordReply(2 * 86400 + 3 * 3600 + 4 * 60 + 5, 86399),
            "{\"powerOnTime\":{\"days\":2,\"hour\":3,\"min\":4,\"sec\":5 },"
            "\"servoEnableTime\":{\"days\":0,\"hour\":23,\"min\":59,\"sec\":59}}");
}

}  // namespace ZELOR_TEST_UNIT
