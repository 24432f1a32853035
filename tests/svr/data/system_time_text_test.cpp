/*
 * Checks isDateText and isTimeText against strings that must be accepted and strings that must be
 * refused. A date needs three digit groups sharing one separator, "-" or "/", and a time needs two
 * or three digit groups joined by colons. Empty, doubled, leading or trailing separators, extra
 * whitespace, newlines and shell text are all refused.
 */
#include "svr/quillon/subProcess/data/system_time_text.h"

#include <string>

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

TEST(SystemTimeText, DatesAreThreeDigitGroupsWithOneSeparator) {
  struct Case {
    std::string text;
    bool ok;
  };
  // "24-5-1" passes while "20240-05-01" fails, so a date group may be short but the first group is
  // at most four digits.
  const Case cases[] = {
      {"2024-05-01", true},
      {"2024/5/1", true},
      {"24-5-1", true},
      {"2024-05/01", false},
      {"2024-05", false},
      {"2024-05-01-02", false},
      {"2024--05-01", false},
      {"-2024-05-01", false},
      {"2024-05-01-", false},
      {"2024-05-01 ", false},
      {"20240-05-01", false},
      {"2024-05-01\";reboot;\"", false},
      {"2024-05-01$(reboot)", false},
      {"2024-05-01\n", false},
      {"", false},
      {"12:00:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isDateText(c.text), c.ok);
  }
}

TEST(SystemTimeText, TimesAreTwoOrThreeDigitGroupsJoinedByColons) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Single-digit groups such as "1:2:3" pass, and the three-group limit rejects a fourth group.
  const Case cases[] = {
      {"12:00", true},
      {"12:00:00", true},
      {"1:2:3", true},
      {"12", false},
      {"12:00:00:00", false},
      {"12:00:", false},
      {":12:00", false},
      {"12::00", false},
      {"12-00-00", false},
      {"12:00;reboot", false},
      {"12:00 ", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isTimeText(c.text), c.ok);
  }
}

}  // namespace ZELOR_TEST_UNIT
