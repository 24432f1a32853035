/*
 * Tests the torvix.conf settings functions: readDataSetting and writeDataSetting for the Quillon
 * group, readVersionText, and loadKernelValue with storeKernelValue for kernel values kept in the
 * same file. Each test works in its own temporary directory, made in SetUp and removed in
 * TearDown, and reaches the file only through path, write and text. Reads print a "###
 * readSetting" line to stdout, which tests capture and check or discard. The write tests cap the
 * process's file size to check that a failed write leaves the old file whole, adds no files beside
 * it, and leaves no trace in later reads or writes.
 */
#include "svr/quillon/settings/data_setting.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svr/quillon/settings/kernel_values.h"
#include "tests/harness/file_size_limit.h"
#include "tests/harness/stdout_capture.h"

namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests from sharing a directory.
    dir_ = fs::temp_directory_path() / ("torvix_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // remove_all also takes away anything a failed test left behind.
  void TearDown() override { fs::remove_all(dir_); }

  // Given as a QString because that is what the settings functions take.
  QString path() const { return QString::fromStdString((dir_ / "torvix.conf").string()); }
  void write(const std::string& text) const { std::ofstream(dir_ / "torvix.conf") << text; }
  std::string text() const {
    std::ifstream in(dir_ / "torvix.conf");
    // Reads the whole file; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(SettingsFile, WithoutGroupQuillonEveryValueTakesItsDefault) {
  struct Row {
    const char* name;
    const char* content;  // null: no file at all
  };
  const Row rows[] = {{"no file", nullptr}, {"other group", "[Other]\nquillon_data_port=1\n"}};
  for (const Row& row : rows) {
    // Each row starts from its own state; removing a file that is not there is not an error.
    fs::remove(dir_ / "torvix.conf");
    if (row.content != nullptr) write(row.content);
    DataSetting s;
    // Preset to a non-default value so a field the reader never assigns would show.
    s.data_port = -1;
    int testPort = 0;
    zelor::test::StdoutCapture out;
    readDataSetting(path(), s, testPort);
    const std::string printed = out.finish();
    EXPECT_EQ(s.data_port, 12345) << row.name;
    EXPECT_EQ(s.debug_port, 11000) << row.name;
    EXPECT_EQ(s.lua_port, 12346) << row.name;
    EXPECT_EQ(s.packet_size, 20) << row.name;
    EXPECT_EQ(s.buffer_size, 8192) << row.name;
    EXPECT_EQ(s.debug_size, 50) << row.name;
    EXPECT_EQ(s.broadcast_port, 6000) << row.name;
    EXPECT_EQ(s.broadcast_chkmsg, "WhoisZelorW7") << row.name;
    EXPECT_EQ(testPort, 33000) << row.name;
    EXPECT_NE(printed.find("### readSetting: 0, 192.168.2.6, 255.255.255.0, 192.168.2.6, "), std::string::npos)
        << printed;
    // Reading writes nothing.
    EXPECT_EQ(fs::exists(dir_ / "torvix.conf"), row.content != nullptr) << row.name;
  }
}

// A size whose bytes do not fit an int (found by fuzzing the file) keeps the default.
TEST_F(SettingsFile, BufferSizeBeyondAnIntOfBytesKeepsTheDefault) {
  // Each value in KiB overflows an int once multiplied by 1024: 99999999999 is beyond an int
  // already, 2097152 × 1024 = 2147483648 is one past INT_MAX, and -2097153 × 1024 = -2147484672 is
  // below INT_MIN.
  for (const char* kib : {"99999999999", "2097152", "-2097153"}) {
    write(std::string("[Quillon]\nbuffer_size=") + kib + "\n");
    DataSetting s;
    int testPort = 0;
    zelor::test::StdoutCapture out;
    readDataSetting(path(), s, testPort);
    // Ends the capture; the printed text is not checked here.
    out.finish();
    EXPECT_EQ(s.buffer_size, 8192) << kib;
  }
}

TEST_F(SettingsFile, BufferSizeIsKiBInTheFileAndBytesInMemory) {
  write("[Quillon]\nbuffer_size=16\neth2_dhcp=true\neth2_ip=10.0.0.2\ntest_port=1234\n");
  DataSetting s;
  int testPort = 0;
  zelor::test::StdoutCapture out;
  readDataSetting(path(), s, testPort);
  const std::string printed = out.finish();
  // 16 KiB in the file becomes 16 × 1024 = 16384 bytes in memory.
  EXPECT_EQ(s.buffer_size, 16384);
  EXPECT_TRUE(s.eth2_dhcp);
  EXPECT_EQ(testPort, 1234);
  EXPECT_NE(printed.find("### readSetting: 1, 10.0.0.2,"), std::string::npos) << printed;

  // Changed after the read so the check below shows that the write stores the in-memory value,
  // while buffer_size goes back to the file as 16.
  s.data_port = 23456;
  EXPECT_TRUE(writeDataSetting(path(), s, testPort));
  const std::string written = text();
  EXPECT_NE(written.find("buffer_size=16\n"), std::string::npos) << written;
  EXPECT_NE(written.find("quillon_data_port=23456"), std::string::npos) << written;
  EXPECT_NE(written.find("test_port=1234"), std::string::npos) << written;

  DataSetting back;
  int backPort = 0;
  zelor::test::StdoutCapture again;
  readDataSetting(path(), back, backPort);
  again.finish();
  EXPECT_EQ(back.buffer_size, 16384);
  EXPECT_EQ(back.data_port, 23456);
  EXPECT_EQ(back.eth2_ip, "10.0.0.2");
}

TEST_F(SettingsFile, VersionIsTheWholeFileElseOneZeroZero) {
  // A missing file gives "1.0.0"; an existing one is returned verbatim, newlines included.
  EXPECT_EQ(readVersionText((dir_ / "missing.conf").c_str()), "1.0.0");
  std::ofstream(dir_ / "version.conf") << "2.4.1\nbuild 7\n";
  EXPECT_EQ(readVersionText((dir_ / "version.conf").c_str()), "2.4.1\nbuild 7\n");
}

TEST_F(SettingsFile, KernelValuesLiveInTheirOwnGroupBesideTheDataSettings) {
  write("[Quillon]\nquillon_data_port=4000\n");
  // A key never stored reads as 0.0, both before and after another key is stored.
  EXPECT_EQ(loadKernelValue(path(), "neverStored"), 0.0);
  EXPECT_TRUE(storeKernelValue(path(), "zeroOffset", 12.5));
  EXPECT_EQ(loadKernelValue(path(), "zeroOffset"), 12.5);
  EXPECT_EQ(loadKernelValue(path(), "neverStored"), 0.0);
  DataSetting s;
  int testPort = 0;
  zelor::test::StdoutCapture out;
  readDataSetting(path(), s, testPort);
  out.finish();
  EXPECT_EQ(s.data_port, 4000);
  // The kernel value sits in its own group in the same file, and the Quillon value survives the
  // store.
  EXPECT_NE(text().find("[Scara_Framework]"), std::string::npos);
}

// A disk without room for the new file: the writers say so, and the old file
// is there whole, with no temporary or lock file beside it.
TEST_F(SettingsFile, WritesWithoutRoomFailAndKeepTheOldFile) {
  const std::string old = "[Quillon]\neth2_ip=10.0.0.2\n";
  struct Row {
    const char* name;
    std::function<bool()> write;
  };
  const Row rows[] = {
      {"writeDataSetting",
       [&] {
         DataSetting s;
         s.eth2_ip = "10.0.0.9";
         // A 4096-character message makes the new file larger than the cap of the old size plus 16
         // bytes.
         s.broadcast_msg = QString(4096, 'b');
         return writeDataSetting(path(), s, 33000);
       }},
      {"storeKernelValue", [&] { return storeKernelValue(path(), std::string(4096, 'k').c_str(), 1.5); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write(old);
    {
      // The cap is scoped to this block, so the write that follows it runs with room.
      zelor::test::FileSizeLimit full(old.size() + 16);
      ASSERT_TRUE(full.set());
      EXPECT_FALSE(row.write());
    }
    EXPECT_EQ(text(), old);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // Only the settings file remains: the failed write left no temporary or lock file.
    EXPECT_EQ(names, std::vector<std::string>{"torvix.conf"});
    // With room the same write is done.
    EXPECT_TRUE(row.write());
    EXPECT_NE(text(), old);
  }
}

// A change that could not be written is nowhere: not in what this process
// reads back, nor in the file after the next write of another value.
TEST_F(SettingsFile, AnUnwrittenChangeIsNeitherReadBackNorWrittenLater) {
  write("[Quillon]\neth2_ip=10.0.0.2\n");
  DataSetting s;
  int testPort = 0;
  zelor::test::StdoutCapture out;
  readDataSetting(path(), s, testPort);
  s.eth2_ip = "10.0.0.9";
  s.broadcast_msg = QString(4096, 'b');
  {
    // A 64-byte cap is smaller than the file the 4096-character message would produce.
    zelor::test::FileSizeLimit full(64);
    ASSERT_TRUE(full.set());
    EXPECT_FALSE(writeDataSetting(path(), s, testPort));
  }
  DataSetting back;
  // A fresh DataSetting, so what is checked comes from the file and not from the unwritten s.
  readDataSetting(path(), back, testPort);
  out.finish();
  EXPECT_EQ(back.eth2_ip, "10.0.0.2");
  // Equal to the default, so the 4096-character message was dropped along with eth2_ip.
  EXPECT_EQ(back.broadcast_msg, DataSetting().broadcast_msg);

  // A later successful rewrite of the file must not carry the unwritten eth2_ip.
  EXPECT_TRUE(storeKernelValue(path(), "zeroOffset", 1.5));
  EXPECT_EQ(text().find("10.0.0.9"), std::string::npos) << text();
  EXPECT_NE(text().find("eth2_ip=10.0.0.2"), std::string::npos) << text();
}

}  // namespace ZELOR_TEST_UNIT
