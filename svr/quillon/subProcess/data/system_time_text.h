#pragma once

#include <string_view>

// Texts of the clock setting that reach a shell line: a date of three groups
// of digits joined all by '-' or all by '/' (2024-05-01, 2024/5/1), and a
// time of two or three groups of digits joined by ':' (12:00, 12:00:00).
bool isDateText(std::string_view text);
bool isTimeText(std::string_view text);
