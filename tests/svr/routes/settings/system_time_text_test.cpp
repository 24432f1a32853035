/*
 * Checks two text validators against tables of inputs and expected verdicts. isDateText must take
 * a year-first calendar day from 1970 on, written with dashes or slashes, and isTimeText must take
 * hours and minutes with optional seconds, joined by colons. Each table is walked in a loop that
 * tags any failure with its input, so one bad case does not hide the rest.
 */
#include "svr/quillon/subProcess/data/routes/settings/system_time_text.h"

#include <string>

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

// One table row: the input text and whether the validator must accept it.
struct Case {
  std::string text;
  bool ok;
};

// The leap cases follow the Gregorian rule: 2024 is divisible by 4 and 2000 by 400, while 1900 is
// divisible by 100 but not by 400 and 2026 not by 4, so only the first two have a 29 February.
TEST(SystemTimeText, DatesAreDaysOfTheCalendarWrittenYearFirst) {
  const Case cases[] = {
      {"2024-05-01", true},
      {"2024/5/1", true},
      {"1970-01-01", true},
      {"9999-12-31", true},
      {"2024-02-29", true},   // a leap year
      {"2000-02-29", true},   // divisible by 400
      {"2026-02-28", true},
      {"2026-12-31", true},
      {"2026-04-30", true},
      // Not a day of the calendar.
      {"9999-99-99", false},
      {"2026-02-30", false},
      {"2026-02-29", false},  // not a leap year
      {"1900-02-29", false},  // divisible by 100, not by 400
      {"2026-04-31", false},
      {"2026-13-01", false},
      {"2026-00-10", false},
      {"2026-01-00", false},
      {"2026-01-32", false},
      {"1969-12-31", false},  // before the clock's epoch
      {"0000-01-01", false},
      // Not written as year, month and day.
      {"24-5-1", false},
      {"5/1/2024", false},
      {"2024-005-01", false},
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
      {"garbage", false},
      {"", false},
      {"12:00:00", false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE puts the input into any failure message from this iteration, since EXPECT_EQ
    // alone would print only true or false.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isDateText(c.text), c.ok);
  }
}

// Hours run 0 to 23 and minutes and seconds 0 to 59, each written with one or two digits, so
// 24:00:00 and 23:59:60 are refused.
TEST(SystemTimeText, TimesAreTimesOfDayJoinedByColons) {
  const Case cases[] = {
      {"12:00", true},
      {"12:00:00", true},
      {"1:2:3", true},
      {"00:00:00", true},
      {"23:59:59", true},
      // Not a time of day.
      {"25:00:00", false},
      {"24:00:00", false},
      {"23:60:00", false},
      {"23:59:60", false},
      {"99:99", false},
      // Not written as hours, minutes and seconds.
      {"123:00", false},
      {"12:000", false},
      {"12", false},
      {"12:00:00:00", false},
      {"12:00:", false},
      {":12:00", false},
      {"12::00", false},
      {"12-00-00", false},
      {"12:00;reboot", false},
      {"12:00 ", false},
      {"garbage", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isTimeText(c.text), c.ok);
  }
}

}  // namespace ZELOR_TEST_UNIT
