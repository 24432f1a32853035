// Loading the remote I/O devices from their configuration file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/remote_io/modbus_tcp_conf.h"

namespace zelor::modules::router {
namespace ZELOR_TEST_UNIT {

class ConfFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp replaces the X's in place and creates a unique empty file; the descriptor is closed
    // because each load reopens the file by its path.
    char pattern[] = "/tmp/modbus_io_config_XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = pattern;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  int load(const std::string& text) {
    // The temporary stream flushes and closes at the end of this statement, before the loader
    // reads the file; trunc lets each load in a loop replace the previous text.
    std::ofstream(path_, std::ios::trunc) << text;
    return LoadModbusTCPConf(path_, records_);
  }

  static std::string device(const std::string& extra) {
    // The record holds the five required members; extra is spliced in before the closing brace, so
    // a non-empty extra must begin with a comma.
    return R"({"name": "io", "ip": "127.0.0.1", "port": 1502, "id": 1, "period": 20)" + extra + "}";
  }

  std::string path_;
  std::vector<ModbusTCPConf_t> records_;
};

TEST_F(ConfFile, ReadsEveryField) {
  // The first record carries both groups, with DO's index -1 and an address past 16 bits; the
  // second carries neither group.
  ASSERT_EQ(load(R"({"modbusTCPDev": [)" + device(R"(, "DI": {"addr": 3, "number": 8, "index": 2},
      "DO": {"addr": 70000, "number": 4, "index": -1})") + "," + device("") + "]}"),
            2);
  ASSERT_EQ(records_.size(), 2u);
  const ModbusTCPConf_t& first = records_[0];
  EXPECT_STREQ(first.name, "io");
  EXPECT_STREQ(first.ip, "127.0.0.1");
  EXPECT_EQ(first.port, 1502);
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.period, 20);
  EXPECT_EQ(first.diAddr, 3);
  EXPECT_EQ(first.diNumber, 8);
  EXPECT_EQ(first.diIndex, 2);
  // 70000 does not fit in 16 bits; the stored address is its low 16 bits, 70000 - 65536 = 4464.
  EXPECT_EQ(first.doAddr, 70000 & 0xFFFF);
  EXPECT_EQ(first.doNumber, 4);
  EXPECT_EQ(first.doIndex, -1);
  // A missing DI or DO group leaves its number at 0.
  EXPECT_EQ(records_[1].diNumber, 0);
  EXPECT_EQ(records_[1].doNumber, 0);
}

TEST_F(ConfFile, OptionalGroupsOfTheWrongKindGiveZero) {
  // DI is a number rather than an object, and DO's addr is fractional while its number is a
  // string: each such field reads as 0, yet the record still counts as loaded.
  ASSERT_EQ(load(R"({"modbusTCPDev": [)" + device(R"(, "DI": 5, "DO": {"addr": 2.5, "number": "4"})") + "]}"), 1);
  EXPECT_EQ(records_[0].diNumber, 0);
  EXPECT_EQ(records_[0].doAddr, 0);
  EXPECT_EQ(records_[0].doNumber, 0);
}

TEST_F(ConfFile, NumbersPastTheSliceAreClampedTo100) {
  // 150 and 101 both come out as 100.
  ASSERT_EQ(load(R"({"modbusTCPDev": [)" + device(R"(, "DI": {"number": 150}, "DO": {"number": 101})") + "]}"), 1);
  EXPECT_EQ(records_[0].diNumber, 100);
  EXPECT_EQ(records_[0].doNumber, 100);
}

TEST_F(ConfFile, LongTextsStayInsideTheirFields) {
  const std::string name(400, 'n');
  const std::string ip = "127.000.000.001.extra";
  ASSERT_EQ(load(R"({"modbusTCPDev": [{"name": ")" + name + R"(", "ip": ")" + ip +
                 R"(", "port": 1, "id": 1, "period": 1}]})"),
            1);
  // The name keeps its first 255 characters, and the IP text, longer than any dotted address,
  // keeps its first 16.
  EXPECT_EQ(std::string(records_[0].name), name.substr(0, 255));
  EXPECT_EQ(std::string(records_[0].ip), ip.substr(0, 16));
}

TEST_F(ConfFile, ErrorCodes) {
  struct Case {
    const char* what;
    std::string text;
    int code;
  };
  // Codes: -2 when the text is not JSON, -3 when the top level or modbusTCPDev is not what is
  // looked for, -4 when any record lacks a member or holds one of the wrong kind (5.0 as a port
  // fails just as 5.5 does), and 0 for an empty list.
  const Case cases[] = {
      {"not JSON", "{", -2},
      {"no array", R"({"modbusTCPDev": {}})", -3},
      {"no member", R"({"other": []})", -3},
      {"not an object", "[]", -3},
      {"without port", R"({"modbusTCPDev": [{"name": "a", "ip": "1.1.1.1", "id": 1, "period": 1}]})", -4},
      {"period 5.5", R"({"modbusTCPDev": [)" + device("").replace(device("").find("20"), 2, "5.5") + "]}", -4},
      {"port 5.0", R"({"modbusTCPDev": [)" + device("").replace(device("").find("1502"), 4, "5.0") + "]}", -4},
      {"second bad", R"({"modbusTCPDev": [)" + device("") + R"(, {"name": 1}]})", -4},
      {"empty", R"({"modbusTCPDev": []})", 0},
      // Any local process can write the file: nesting this deep overflowed
      // the parser's stack.
      {"200000 open arrays", std::string(200000, '['), -2},
      {"deep but closed", R"({"modbusTCPDev": [], "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.text), c.code) << c.what;
    if (c.code < 0) {
      // A failing load must leave the list empty; "second bad" shows that one bad record drops the
      // good one before it too.
      EXPECT_TRUE(records_.empty()) << c.what;
    }
  }
  std::remove(path_.c_str());
  // Once the file is gone, the load fails to open it and returns -1.
  EXPECT_EQ(LoadModbusTCPConf(path_, records_), -1);
}

// A FIFO would hold the loader until a writer came; a link may lead to any
// file. Both fail as a file that cannot be opened does.
TEST_F(ConfFile, OnlyARegularFileIsRead) {
  ASSERT_EQ(load(R"({"modbusTCPDev": [)" + device("") + "]}"), 1);
  const std::string link = path_ + ".link";
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  // The link points at a file that loads as one record, yet reading through the link is refused.
  EXPECT_EQ(LoadModbusTCPConf(link, records_), -1);
  EXPECT_TRUE(records_.empty());
  std::remove(link.c_str());

  // The regular file is removed so the FIFO can take its path; TearDown then removes the FIFO.
  std::remove(path_.c_str());
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  // The loader must return -1 at once; if it opened the FIFO and waited for a writer, the test
  // would hang here.
  EXPECT_EQ(LoadModbusTCPConf(path_, records_), -1);
  EXPECT_TRUE(records_.empty());
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules::router
