/*
 * Turns a vision PC's semicolon-separated answer into a pose of up to three finite numbers, and
 * renders any answer readably for logs. parseVisionAnswer walks the fields in order and checks
 * each one with decimalNumber after trimming blanks. visionAnswerExcerpt escapes bytes so that a
 * binary answer still fits a single log line.
 */
#include "svr/quillon/subProcess/data/routes/vision/vision_answer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace {

constexpr int kPoseFields = 3;

std::string_view trimmed(std::string_view field) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!field.empty() && blank(field.front())) field.remove_prefix(1);
  while (!field.empty() && blank(field.back())) field.remove_suffix(1);
  return field;
}

// Optional sign, digits with at most one point, optional exponent: the
// whole field, and finite.
bool decimalNumber(std::string_view field, double& value) {
  field = trimmed(field);
  // from_chars takes a leading minus but not a plus, so the plus is removed here; the character
  // check keeps out spellings such as inf and nan that from_chars would otherwise accept.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  for (char c : field) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!allowed) return false;
  }
  double parsed = 0.0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, parsed, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace

std::optional<VisionPose> parseVisionAnswer(std::string_view answer) {
  double values[kPoseFields] = {};
  std::size_t from = 0;
  for (int i = 0; i < kPoseFields; ++i) {
    // Fields the answer leaves out read 0; the first is never left out.
    if (from > answer.size()) {
      if (i == 0) return std::nullopt;
      break;
    }
    // Example: "1;2" gives x 1, then y 2, and leaves from at 4, past size 3, so r stays 0. "1;2;"
    // reaches an empty third field and fails. "1;2;3;abc" stops after three fields and never reads
    // abc.
    std::size_t end = answer.find(';', from);
    if (end == std::string_view::npos) end = answer.size();
    if (!decimalNumber(answer.substr(from, end - from), values[i])) return std::nullopt;
    from = end + 1;
  }
  return VisionPose{values[0], values[1], values[2]};
}

std::string visionAnswerExcerpt(std::string_view answer, std::size_t limit) {
  std::string out;
  const std::size_t shown = answer.size() < limit ? answer.size() : limit;
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(answer[i]);
    // The backslash is escaped too, so a literal \x in the answer cannot pass for an escape. Byte
    // 0x07 becomes \x07, whose four characters plus terminator fill hex.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (shown < answer.size()) out += "...";
  return out;
}
