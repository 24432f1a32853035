/*
 * Implements the argument checks of the remote command handlers: text rules for numbers and
 * integers, and count and range checks that turn a failure into an error-id result. It also has
 * helpers that split text and read numbers out of it. Every position check runs through
 * checkRange, which stops at the first argument that fails. The bool forms only pass the result's
 * answer on to the reply.
 */
#include "modules/rpc_api/checks/arg_checks.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "modules/rpc_api/api_log.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

const std::regex& digitsPattern() {
  // Alternatives are tried left to right at each position; the bare [\d]* can match nothing, so
  // the iterator also yields empty matches, which getDigitsFromStr drops.
  static const std::regex pattern(R"(([\d]{1,}[.][\d]*)|([\d]*)|(-[\d]{1,}[.][\d]*)|(-[\d]*))",
                                  std::regex::ECMAScript | std::regex::optimize);
  return pattern;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits from at on; where they end.
std::size_t skipDigits(const std::string& text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

// Checks positions first .. end - 1 with rule; a position past the list fails.
template <typename Rule, typename Passed>
CommandResult checkRange(const Args& args, std::size_t first, std::size_t end, Rule rule, Passed passed) {
  // An empty or reversed range, such as first 3 and end 3, checks nothing and fails keeping the
  // reply.
  if (first >= end) return CommandResult::keepReply();
  for (std::size_t i = first; i < end; ++i) {
    // The error id carries the position: a failure at position 2 gives -30003.
    if (i >= args.size() || !rule(args[i])) return CommandResult::error(kTypeErrorBase - static_cast<long>(i));
    // Called only for arguments that passed, in order, until the first failure.
    passed(args[i]);
  }
  return CommandResult::ok();
}

void passedQuietly(const std::string&) {}

}  // namespace

bool isNumberText(const std::string& text) {
  std::size_t at = 0;
  // A leading sign may be "-" or "+", unlike in isIntegerText.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  const std::size_t whole = skipDigits(text, at);
  std::size_t digits = whole - at;
  at = whole;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction = skipDigits(text, at + 1);
    // Digits on both sides of the dot count together: ".5" has one and passes, while "." and "-."
    // have none.
    digits += fraction - at - 1;
    at = fraction;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const std::size_t exponent = skipDigits(text, at);
    // An exponent marker needs at least one digit after its sign: "1e" and "1e+" fail.
    if (exponent == at) return false;
    at = exponent;
  }
  return at == text.size();
}

bool isIntegerText(const std::string& text) {
  // Only "-" may lead: "+5" fails, and so do "" and "-".
  const std::size_t from = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t end = skipDigits(text, from);
  return end > from && end == text.size();
}

bool isNumberStr(const std::string& text) {
  std::size_t at = 0;
  if (!text.empty() && text[0] == '-') at = 1;
  if (at >= text.size()) return false;
  bool dot = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (dot || i == 0 || i + 1 == text.size()) return false;
      dot = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

std::vector<std::string> split(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::istringstream in(text);
  std::string piece;
  while (std::getline(in, piece, delimiter)) pieces.push_back(piece);
  return pieces;
}

// No end pointer is kept, so text with no leading number reads as 0.0 and any trailing text is
// ignored.
double getDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

int getInt(const std::string& text) {
  // Text with no leading number gives 0; a value past long comes back from strtol as LONG_MAX or
  // LONG_MIN.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  // A value past int must not wrap into a valid one.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

CommandResult isDouble(const Args& args) { return checkRange(args, 0, args.size(), isNumberText, passedQuietly); }

bool isDouble(const Args& args, std::string& reply) { return isDouble(args).answer(reply); }

CommandResult isDouble(const Args& args, std::size_t first, std::size_t end) {
  return checkRange(args, first, end, isNumberText,
                    [](const std::string& text) { std::printf("tmp:%s\n", text.c_str()); });
}

bool isDouble(const Args& args, std::size_t first, std::size_t end, std::string& reply) {
  return isDouble(args, first, end).answer(reply);
}

CommandResult isInteger(const Args& args) { return checkRange(args, 0, args.size(), isIntegerText, passedQuietly); }

bool isInteger(const Args& args, std::string& reply) { return isInteger(args).answer(reply); }

CommandResult isInteger(const Args& args, std::size_t first, std::size_t end) {
  return checkRange(args, first, end, isIntegerText, passedQuietly);
}

bool isInteger(const Args& args, std::size_t first, std::size_t end, std::string& reply) {
  return isInteger(args, first, end).answer(reply);
}

CommandResult isParamsCountOk(const ArgCount& wanted, std::size_t count) {
  return wanted.allows(count) ? CommandResult::ok() : CommandResult::error(kCountErrorId);
}

bool isParamsCountOk(std::uint8_t min, std::uint8_t max, std::size_t count, std::string& reply) {
  // min and max widen to size_t, so the rule's bounds lie between 0 and 255 while the count may be
  // any size.
  return isParamsCountOk(ArgCount::between(min, max), count).answer(reply);
}

template <typename T>
CommandResult isParamsRangeOk(T value, T min, T max, std::size_t position) {
  // Written so that a NaN fails both comparisons.
  if (min <= value && value <= max) return CommandResult::ok();
  // The id carries the position: position 3 gives -40003.
  return CommandResult::error(kRangeErrorBase - static_cast<long>(position));
}

template <typename T>
bool isParamsRangeOk(T value, T min, T max, std::size_t position, std::string& reply) {
  return isParamsRangeOk<T>(value, min, max, position).answer(reply);
}

// Only these five types are built here; the header's extern declarations keep other files from
// building their own copies, and any other type finds no definition at link time.
template CommandResult isParamsRangeOk<int>(int, int, int, std::size_t);
template CommandResult isParamsRangeOk<float>(float, float, float, std::size_t);
template CommandResult isParamsRangeOk<double>(double, double, double, std::size_t);
template CommandResult isParamsRangeOk<unsigned int>(unsigned int, unsigned int, unsigned int, std::size_t);
template CommandResult isParamsRangeOk<unsigned char>(unsigned char, unsigned char, unsigned char, std::size_t);
template bool isParamsRangeOk<int>(int, int, int, std::size_t, std::string&);
template bool isParamsRangeOk<float>(float, float, float, std::size_t, std::string&);
template bool isParamsRangeOk<double>(double, double, double, std::size_t, std::string&);
template bool isParamsRangeOk<unsigned int>(unsigned int, unsigned int, unsigned int, std::size_t, std::string&);
template bool isParamsRangeOk<unsigned char>(unsigned char, unsigned char, unsigned char, std::size_t, std::string&);

std::vector<std::string> getDigitsFromStr(const std::string& text) {
  std::vector<std::string> digits;
  for (std::sregex_iterator it(text.begin(), text.end(), digitsPattern()), end; it != end; ++it) {
    if (it->length(0) == 0) continue;
    digits.push_back(it->str());
    std::printf("\"%s\"\n", digits.back().c_str());
  }
  return digits;
}

}  // namespace zelor::modules::rpcExecuteApis
