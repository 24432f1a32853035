// Reading and writing hostapd-style files in a folder of the test's own.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dnet/dnet.h"
#include "lib/dnet/wifi_host.h"

namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;
using zelor::common::network::WifiHost;

class HostConf : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/hostconf_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so name then holds the folder's real path.
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return dir_ + "/" + name; }
  void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::trunc) << text; }
  std::string read(const std::string& p) {
    std::stringstream s;
    s << std::ifstream(p).rdbuf();
    return s.str();
  }

  std::string dir_;
};

TEST_F(HostConf, LoadSplitsAtTheFirstEqualsAndKeepsOtherLines) {
  write(path("a.conf"), "# comment\nssid=a=b\n\nssid=second\nwpa_passphrase=\nbare\n");
  std::map<std::string, std::string> conf{{"stale", "x"}};
  std::vector<std::string> others;
  // The line is split at its first '=' and the first ssid line wins over the later one; an empty
  // value is kept. Lines without a key (the comment, the blank line, "bare") go to others in file
  // order. Entries already in conf are dropped.
  ASSERT_TRUE(WifiHost::LoadHostConf(path("a.conf"), conf, &others));
  EXPECT_EQ(conf, (std::map<std::string, std::string>{{"ssid", "a=b"}, {"wpa_passphrase", ""}}));
  EXPECT_EQ(others, (std::vector<std::string>{"# comment", "", "bare"}));
  // A missing file returns false and leaves conf empty.
  EXPECT_FALSE(WifiHost::LoadHostConf(path("missing.conf"), conf));
  EXPECT_TRUE(conf.empty());
}

TEST_F(HostConf, WriteReplacesTheFileInKeyOrder) {
  write(path("b.conf"), "old content that is longer than the new one\n");
  // The extra lines come first, then the pairs sorted by key. The longer old text is gone, and no
  // b.conf.tmp is left beside the file.
  ASSERT_TRUE(WifiHost::HostapdWriteConf(path("b.conf"), {{"z", "1"}, {"a", "2"}}, {"# head"}));
  EXPECT_EQ(read(path("b.conf")), "# head\na=2\nz=1\n");
  EXPECT_FALSE(fs::exists(path("b.conf.tmp")));
  // A folder that does not exist makes the write fail.
  EXPECT_FALSE(WifiHost::HostapdWriteConf(path("no/such/dir.conf"), {{"a", "1"}}));
}

TEST(NetworkText, AddressAndNetmaskChecks) {
  struct Case {
    const char* text;
    int ip;
    int netmask;
  };
  const Case cases[] = {
      {"255.255.255.0", 1, 1}, {"0.0.0.0", 1, 1},     {"255.255.255.255", 1, 1}, {"255.255.128.0", 1, 1},
      {"255.0.255.0", 1, 0},   {"255.255.255.1", 1, 0}, {"0.255.255.255", 1, 0},   {"192.168.2.7", 1, 0},
      {"no", 0, 0},            {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_ip(c.text), c.ip) << c.text;
    EXPECT_EQ(is_valid_netmask(c.text), c.netmask) << c.text;
  }
  // A null pointer gives 0 from both checks.
  EXPECT_EQ(is_valid_ip(nullptr), 0);
  EXPECT_EQ(is_valid_netmask(nullptr), 0);
}

}  // namespace ZELOR_TEST_UNIT
