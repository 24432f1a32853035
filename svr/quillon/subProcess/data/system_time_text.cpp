/*
 * Validates clock date and time texts by counting the digit groups that one separator character
 * splits them into.
 */
#include "svr/quillon/subProcess/data/system_time_text.h"

namespace {

// Groups of 1 to 4 digits joined by `separator`; their number.
int digitGroups(std::string_view text, char separator) {
  constexpr std::size_t kMaxDigits = 4;
  int groups = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > kMaxDigits) return -1;
    } else if (c == separator && digits > 0) {
      ++groups;
      digits = 0;
    } else {
      return -1;
    }
  }
  // A trailing separator or an empty text gives -1; "12:00:00" ends in digits, so two separators
  // give three groups.
  return digits > 0 ? groups + 1 : -1;
}

}  // namespace

bool isDateText(std::string_view text) { return digitGroups(text, '-') == 3 || digitGroups(text, '/') == 3; }

bool isTimeText(std::string_view text) {
  const int groups = digitGroups(text, ':');
  return groups == 2 || groups == 3;
}
