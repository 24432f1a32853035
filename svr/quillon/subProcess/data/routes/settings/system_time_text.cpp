/*
 * Checks the date and time texts that settSystemTime puts into a shell line. digitGroups splits
 * text into digit runs of bounded length; yearFirst and isCalendarDay accept a real day from 1970
 * on with a four-digit year; isTimeText accepts hours and minutes with optional seconds. Only
 * digits and the one separator pass.
 */
#include "svr/quillon/subProcess/data/routes/settings/system_time_text.h"

#include <cstddef>
#include <vector>

namespace {

// The values of the groups of digits joined by `separator`, each of
// `minDigits` to `maxDigits` digits; empty for any other text.
std::vector<int> digitGroups(std::string_view text, char separator, std::size_t minDigits, std::size_t maxDigits) {
  std::vector<int> groups;
  std::size_t digits = 0;
  int value = 0;
  // Runs one step past the end and treats the end as a separator, which closes the last group. For
  // example, "12:05" gives {12,5}, while "12::05" and empty text fail because an empty group is
  // below minDigits.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    const char c = end ? separator : text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > maxDigits) return {};
      value = value * 10 + (c - '0');
    } else if (c == separator && digits >= minDigits) {
      groups.push_back(value);
      digits = 0;
      value = 0;
    } else {
      return {};
    }
  }
  return groups;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysOfMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February gets 29 days in leap years: 2000 is one, 1900 is not.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isCalendarDay(const std::vector<int>& ymd) {
  constexpr int kFirstYear = 1970;
  if (ymd.size() != 3) return false;
  const int year = ymd[0];
  const int month = ymd[1];
  const int day = ymd[2];
  return year >= kFirstYear && month >= 1 && month <= 12 && day >= 1 && day <= daysOfMonth(year, month);
}

// Year of four digits, month and day of one or two.
bool yearFirst(std::string_view text, char separator) {
  const std::size_t first = text.find(separator);
  // The first separator must sit at index 4, making the year four digits. The second digitGroups
  // call caps month and day at two digits, so a month written 003 fails.
  if (first != 4) return false;
  return isCalendarDay(digitGroups(text, separator, 1, 4)) &&
         digitGroups(text.substr(first + 1), separator, 1, 2).size() == 2;
}

}  // namespace

bool isDateText(std::string_view text) { return yearFirst(text, '-') || yearFirst(text, '/'); }

bool isTimeText(std::string_view text) {
  const std::vector<int> hms = digitGroups(text, ':', 1, 2);
  if (hms.size() != 2 && hms.size() != 3) return false;
  // Hours run to 23, minutes and seconds to 59, so a second of 60 is refused.
  return hms[0] <= 23 && hms[1] <= 59 && (hms.size() == 2 || hms[2] <= 59);
}
