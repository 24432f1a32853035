/*
 * Appends scalar pieces of JSON in StyledWriter layout to a string: indented line breaks, integers
 * and doubles printed with std::to_chars, and quoted texts. The array templates of the header
 * build their layout on these.
 */
#include "svr/quillon/subProcess/data/routes/exchange/styled_json_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace styled_json {

namespace {

constexpr int kIndent = 3;
// Seventeen significant digits are enough for any double to read back as the same value.
constexpr int kDoubleDigits = 17;

}  // namespace

void newLine(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(kIndent * level), ' ');
}

void appendNumber(std::string& out, std::int64_t value) {
  // 24 bytes hold the longest 64-bit integer: 20 digits plus a sign.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

void appendNumber(std::string& out, std::uint64_t value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

void appendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "null";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-1e+9999" : "1e+9999";
    return;
  }
  // As printf's "%.17g" in the C locale.
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, kDoubleDigits).ptr;
  out.append(text, end);
  // A double that prints like an integer gets ".0": 3.0 prints "3" and becomes "3.0", while 1e20
  // prints "1e+20", which has an 'e', and stays as it is.
  if (std::memchr(text, '.', static_cast<std::size_t>(end - text)) == nullptr &&
      std::memchr(text, 'e', static_cast<std::size_t>(end - text)) == nullptr) {
    out += ".0";
  }
}

void appendPlainText(std::string& out, const char* text) {
  out += '"';
  out += text;
  out += '"';
}

}  // namespace styled_json
