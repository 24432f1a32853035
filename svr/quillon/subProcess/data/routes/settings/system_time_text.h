#pragma once

#include <string_view>

// Texts of the clock setting, which reach a shell line: a day of the calendar
// from 1970 on, written year first with four digits and month and day with
// one or two, joined all by '-' or all by '/' (2024-05-01, 2024/5/1); and a
// time of day, hours and minutes and perhaps seconds of one or two digits
// joined by ':' (12:00, 23:59:59).
bool isDateText(std::string_view text);
bool isTimeText(std::string_view text);
