#pragma once

#include <string_view>

// Addresses that reach a shell line or the settings file: exactly four
// decimal numbers 0..255 joined by dots, nothing before or after (no blank,
// no NUL).
bool isDottedQuad(std::string_view text);
// A dotted quad whose one bits are contiguous from the top.
bool isDottedQuadNetmask(std::string_view text);
