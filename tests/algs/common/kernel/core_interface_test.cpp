// Where the kernel's log lines go: the table's log, or the host's optional
// site-naming log handed beside the table.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/control/cycle/vantrel_cycle.h"

namespace ZELOR_TEST_UNIT {

// plain holds lines from the table's log. sited holds lines from the site-naming log, and lines
// holds the site line of each one.
struct Caught {
  std::vector<std::string> plain;
  std::vector<std::string> sited;
  std::vector<int> lines;
};

// A function-local static is used so that captureless lambdas and the static logAt can reach it.
Caught& caught() {
  static Caught c;
  return c;
}

class KernelLogRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    caught() = {};
    table_.log = [](const char* text) { caught().plain.emplace_back(text); };
    saved_ = gp_core_interface_inst;
    gp_core_interface_inst = &table_;
  }
  // The site-naming log is cleared before the table is restored, so it cannot send later tests'
  // lines here.
  void TearDown() override {
    vantrel_set_log_at(nullptr);
    gp_core_interface_inst = saved_;
  }

  // The site must name this file, the caller of KernelLog, and not the logging code.
  static void logAt(const char* text, const KernelLogSite* site) {
    caught().sited.emplace_back(text);
    caught().lines.push_back(site->line);
    EXPECT_STREQ(site->file, __FILE__);
  }

  core_interface table_{};
  core_interface* saved_ = nullptr;
};

TEST_F(KernelLogRoad, LinesGoThroughTheTablesLogUntilTheHostHandsItsSiteNamingLog) {
  KernelLog("first %d\r\n", 1);
  vantrel_set_log_at(&logAt);
  // The KernelLog call below is on line at, and the KernelLogText call is on line at + 1.
  const int at = __LINE__ + 1;
  KernelLog("second %d\r\n", 2);
  KernelLogText("third\r\n");
  vantrel_set_log_at(nullptr);
  KernelLog("fourth\r\n");

  EXPECT_EQ(caught().plain, (std::vector<std::string>{"first 1\r\n", "fourth\r\n"}));
  EXPECT_EQ(caught().sited, (std::vector<std::string>{"second 2\r\n", "third\r\n"})) << "the same texts";
  EXPECT_EQ(caught().lines, (std::vector<int>{at, at + 1}));
}

TEST_F(KernelLogRoad, ATableWithoutLogTakesNoLine) {
  // With no log in the table, lines are dropped, and KernelLogWanted reports false until a
  // site-naming log is handed in.
  table_.log = nullptr;
  KernelLog("dropped %d\r\n", 1);
  KernelLogText("dropped\r\n");
  EXPECT_TRUE(caught().plain.empty());
  EXPECT_FALSE(KernelLogWanted());
  vantrel_set_log_at(&logAt);
  EXPECT_TRUE(KernelLogWanted()) << "the site-naming log alone takes the lines";
}

}  // namespace ZELOR_TEST_UNIT
