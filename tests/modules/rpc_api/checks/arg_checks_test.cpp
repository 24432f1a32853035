// The argument checks of the remote commands: number and integer rules, the
// count and range checks with their error ids, digit extraction and split.
// Each check in both forms: the result a handler answers with, and the bool
// form that writes the reply itself.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/rpc_api/checks/arg_checks.h"

namespace zelor::modules::rpcExecuteApis {
namespace ZELOR_TEST_UNIT {

// Every check that passes must leave this reply untouched; a failure replaces it with its own
// error id, as in "-30001,{},".
constexpr const char* kPreset = "0,{},";

TEST(IsNumberStr, AcceptsOnlySignedDecimalsWithAnInnerDot) {
  struct Row {
    const char* text;
    bool number;
  };
  // Rows show ".5" refused while "-.5" passes; a trailing dot, a second dot, a plus sign, an
  // exponent and text with a space all fail.
  const Row rows[] = {
      {"12", true},   {"-12", true},   {"12.5", true}, {"-12.5", true}, {"-.5", true}, {"0", true},
      {".5", false},  {"12.", false},  {"1.2.3", false}, {"+1", false}, {"1e3", false}, {"", false},
      {"-", false},   {"-12.", false}, {"1 2", false},  {"--1", false}, {"1-", false}, {".", false},
  };
  for (const Row& row : rows) EXPECT_EQ(isNumberStr(row.text), row.number) << '"' << row.text << '"';
}

TEST(IsDouble, FollowsTheNumberRuleAndNamesTheFirstBadPosition) {
  struct Row {
    Args args;
    bool ok;
    std::string reply;
  };
  // isDouble's error id is -30000 minus the 1-based position of the first bad argument: "abc" as
  // the third argument gives -30003. An empty list answers false but leaves the reply untouched.
  const std::vector<Row> rows = {
      {{"1", "-2.5", "0"}, true, kPreset},
      {{"0.00000", "0.000000000", "0.0"}, true, kPreset},
      // Every spelling of zero is a number.
      {{"00", "-0", "0.", "0.0000000000", "-0.0", "+0"}, true, kPreset},
      {{"5abc"}, false, "-30001,{},"},  // a number followed by more is none
      {{"1", std::string("250\0", 4)}, false, "-30002,{},"},  // strtod would stop at the zero byte
      {{std::string("0\0", 2)}, false, "-30001,{},"},
      {{"1", "2", "abc"}, false, "-30003,{},"},
      {{"1", "0x1p8"}, false, "-30002,{},"},
      {{"1", "", "x"}, false, "-30002,{},"},    // the first failure counts
      {{}, false, kPreset},
  };
  // Each row runs both forms of the check: the result's answer(reply) and the overload that takes
  // the reply itself; they must agree on the bool and on the reply.
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    std::string reply = kPreset;
    EXPECT_EQ(isDouble(row.args).answer(reply), row.ok);
    EXPECT_EQ(reply, row.reply);
    std::string given = kPreset;
    EXPECT_EQ(isDouble(row.args, given), row.ok);
    EXPECT_EQ(given, row.reply);
  }
}

// One spelling per row: is it a number (isDouble), is it an integer
// (isInteger)? A number is a whole decimal text as strtod reads one (sign,
// digits with at most one point, exponent); an integer an optional "-" and
// digits. Anything around them, hex, infinities and NaN are neither.
TEST(NumberCheck, TakesTheWholeTextOrNothing) {
  struct Row {
    std::string text;
    bool number;
    bool integer;
  };
  // "+0" and "0." are numbers but not integers, while "00", "007" and "-0" are both. A 20-digit
  // run is still an integer here: only its form is checked, not whether it fits.
  const std::vector<Row> rows = {
      // Zero however written.
      {"0", true, true},
      {"-0", true, true},
      {"00", true, true},
      {"-0.0", true, false},
      {"0.0000000000", true, false},
      {"0.", true, false},
      {".0", true, false},
      {"0e0", true, false},
      {"+0", true, false},
      // Other numbers.
      {"250", true, true},
      {"-12", true, true},
      {"007", true, true},
      {"-12.5", true, false},
      {"12.", true, false},
      {".5", true, false},
      {"-.5", true, false},
      {"+1.5", true, false},
      {"1e2", true, false},
      {"1E-3", true, false},
      {"-2.5e+3", true, false},
      {"1e308", true, false},
      {"1e400", true, false},  // a number past double: its range check refuses it
      {"99999999999999999999", true, true},
      // Not numbers.
      {"0x1p8", false, false},
      {"0x10", false, false},
      {"0X10", false, false},
      {"inf", false, false},
      {"-inf", false, false},
      {"INF", false, false},
      {"infinity", false, false},
      {"nan", false, false},
      {"-nan", false, false},
      {"NAN(1)", false, false},
      {"12abc", false, false},
      {"5abc", false, false},
      {" 12", false, false},
      {"12 ", false, false},
      {"\t12", false, false},
      {"12\n", false, false},
      {"", false, false},
      {"-", false, false},
      {"+", false, false},
      {".", false, false},
      {"-.", false, false},
      {"1,5", false, false},
      {"1.2.3", false, false},
      {"1e", false, false},
      {"1e+", false, false},
      {"e5", false, false},
      {"1e2.5", false, false},
      {"1e2e3", false, false},
      {"--1", false, false},
      {"+-1", false, false},
      {"1-", false, false},
      {"1_000", false, false},
      {std::string("12\0", 3), false, false},
      {"\xd9\xa1\xd9\xa2", false, false},  // Arabic-Indic one, two
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.text));
    std::string reply = kPreset;
    EXPECT_EQ(isDouble({row.text}).answer(reply), row.number);
    // Each text is passed as the only argument, so a failure always names position 1, giving
    // -30001.
    EXPECT_EQ(reply, row.number ? kPreset : "-30001,{},");
    reply = kPreset;
    EXPECT_EQ(isInteger({row.text}).answer(reply), row.integer);
    EXPECT_EQ(reply, row.integer ? kPreset : "-30001,{},");
  }
}

// What the checks accept, the C library reads whole: strtod (and for an
// integer strtol) ends at the text's end and never gives a NaN. Texts made of
// the characters that spell numbers, in random order; and every number the
// C library prints is taken back as the same number.
TEST(NumberCheck, WhatPassesIsReadWholeAndWhatIsPrintedPasses) {
  // A fixed seed repeats the same random texts on every run, so a failure can be reproduced.
  std::mt19937 random(20240611);
  // The alphabet holds the characters of decimal, exponent, hex-float, infinity and NaN spellings
  // plus a space, so random texts often come close to a number without being one.
  const std::string alphabet = "0123456789+-.eExXpPinfaINFA ";
  std::uniform_int_distribution<std::size_t> length(0, 8);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  int numbers = 0;
  for (int n = 0; n < 50000; ++n) {
    std::string text;
    // Lengths run from 0 to 8 inclusive, so the empty text is tried too.
    for (std::size_t i = length(random); i > 0; --i) text += alphabet[pick(random)];
    std::string reply = kPreset;
    if (isDouble({text}).answer(reply)) {
      ++numbers;
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      // strtod must have consumed every character: a check that accepted "5abc" would fail here
      // because end would stop at 'a'.
      EXPECT_EQ(end, text.c_str() + text.size()) << '"' << text << '"';
      EXPECT_FALSE(std::isnan(value)) << '"' << text << '"';
    }
    if (isInteger({text}).answer(reply)) {
      char* end = nullptr;
      // errno is reset, but only the end pointer is checked, so an integer past long long's range
      // still passes as long as it is read whole.
      errno = 0;
      static_cast<void>(std::strtoll(text.c_str(), &end, 10));
      EXPECT_EQ(end, text.c_str() + text.size()) << '"' << text << '"';
    }
  }
  // Guards against the random texts almost never spelling a number, which would make the checks
  // above prove nothing.
  EXPECT_GT(numbers, 500) << "the random texts hardly ever spelled a number";

  // Powers from 10^-320 to 10^308 include subnormals below about 1e-308 and stay below the largest
  // double, near 1.8e308, so every value is finite.
  std::uniform_real_distribution<double> exponent(-320.0, 308.0);
  std::uniform_int_distribution<long long> whole(std::numeric_limits<long long>::min(),
                                                 std::numeric_limits<long long>::max());
  for (int n = 0; n < 5000; ++n) {
    // Even n gives a positive value and odd n a negative one, so signed spellings are covered.
    const double value = (n % 2 == 0 ? 1.0 : -1.0) * std::pow(10.0, exponent(random));
    // "%f" of 1e308 prints 309 digits before the point, about 317 characters with sign and
    // decimals, which fits the 400-byte buffer; tiny values print as "0.000000" or "-0.000000" and
    // must still pass.
    for (const char* format : {"%.17g", "%f", "%e", "%.0f"}) {
      char text[400];
      std::snprintf(text, sizeof text, format, value);
      std::string reply = kPreset;
      ASSERT_TRUE(isDouble({text}).answer(reply)) << text;
      // Only "%.17g" is compared by value: 17 significant digits bring any double back exactly,
      // while the other formats round.
      if (std::string(format) == "%.17g") {
        EXPECT_EQ(std::strtod(text, nullptr), value) << text;
      }
    }
    // Any long long, including the most negative with its '-', must pass both as an integer and as
    // a number.
    const std::string integer = std::to_string(whole(random));
    std::string reply = kPreset;
    ASSERT_TRUE(isInteger({integer}).answer(reply)) << integer;
    ASSERT_TRUE(isDouble({integer}).answer(reply)) << integer;
  }
}

TEST(IsDouble, RangeFormCountsPositionsInTheWholeList) {
  struct Row {
    std::size_t first, end;
    bool ok;
    std::string reply;
  };
  // Range forms take positions first up to but not including end in the whole list, and the error
  // id is -30001 minus the index: "y" at index 3 gives -30004.
  const Args args = {"x", "1", "2", "y", "3"};
  const std::vector<Row> rows = {
      {1, 3, true, kPreset},       {1, 4, false, "-30004,{},"}, {0, 2, false, "-30001,{},"},
      {3, 3, false, kPreset},      {4, 2, false, kPreset},      {4, 5, true, kPreset},
      {4, 7, false, "-30006,{},"},  // a position past the list is no number
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.first) + ".." + std::to_string(row.end));
    std::string reply = kPreset;
    EXPECT_EQ(isDouble(args, row.first, row.end).answer(reply), row.ok);
    EXPECT_EQ(reply, row.reply);
    std::string given = kPreset;
    EXPECT_EQ(isDouble(args, row.first, row.end, given), row.ok);
    EXPECT_EQ(given, row.reply);
  }
}

TEST(IsDouble, RangeFormPrintsEachArgumentThatPasses) {
  std::string reply = kPreset;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(isDouble({"x", "1.5", "2", "y"}, 1, 4).answer(reply));
  // Each argument is printed as "tmp:" plus its text until the first failure: "1.5" and "2" are
  // printed, then "y" stops the check. Both forms print the same lines.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "tmp:1.5\ntmp:2\n");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(isDouble({"x", "1.5", "2", "y"}, 1, 4, reply));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "tmp:1.5\ntmp:2\n");
}

TEST(IsInteger, WholeTextMustBeAnOptionallySignedRunOfDigits) {
  struct Row {
    Args args;
    bool ok;
    std::string reply;
  };
  // Only a '-' is allowed before the digits; "-007" and "00" pass, while "+1", "1.5" and "1e3"
  // fail at their positions.
  const std::vector<Row> rows = {
      {{"-007", "42", "-0", "00"}, true, kPreset},
      // No digits is no integer: "" and "-" would be read as 0.
      {{"1", ""}, false, "-30002,{},"},
      {{"1", "2", "-"}, false, "-30003,{},"},
      {{"1", "1.5"}, false, "-30002,{},"},
      {{"+1"}, false, "-30001,{},"},
      {{"1", "2", "3", "1e3"}, false, "-30004,{},"},
      {{"--1"}, false, "-30001,{},"},
      {{"1-"}, false, "-30001,{},"},
      {{}, false, kPreset},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    std::string reply = kPreset;
    EXPECT_EQ(isInteger(row.args).answer(reply), row.ok);
    EXPECT_EQ(reply, row.reply);
    std::string given = kPreset;
    EXPECT_EQ(isInteger(row.args, given), row.ok);
    EXPECT_EQ(given, row.reply);
  }
}

TEST(IsInteger, RangeFormCountsPositionsInTheWholeListAndPrintsNothing) {
  const Args args = {"a", "1", "-2", "b"};
  std::string reply = kPreset;
  ::testing::internal::CaptureStdout();
  // Indices 1 and 2 hold "1" and "-2", so both forms pass and print nothing.
  EXPECT_TRUE(isInteger(args, 1, 3).answer(reply));
  EXPECT_TRUE(isInteger(args, 1, 3, reply));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(reply, kPreset);
  // Range 2..4 reaches "b" at index 3, giving -30004 just as isDouble's range form would.
  EXPECT_FALSE(isInteger(args, 2, 4).answer(reply));
  EXPECT_EQ(reply, "-30004,{},");
  reply = kPreset;
  EXPECT_FALSE(isInteger(args, 2, 4, reply));
  EXPECT_EQ(reply, "-30004,{},");
  reply = kPreset;
  EXPECT_FALSE(isInteger(args, 2, 2).answer(reply));
  EXPECT_FALSE(isInteger(args, 2, 2, reply));
  EXPECT_EQ(reply, kPreset);
}

TEST(IsParamsCountOk, ComparesTheWholeCountWithTheBounds) {
  struct Row {
    std::uint8_t min, max;
    std::size_t count;
    bool ok;
  };
  // Bounds are inclusive and a minimum above the maximum passes nothing. Counts of 256 and more
  // fail even when their value modulo 256 would pass: 260 against 1..4, 257 against 1..1 and 256
  // against 0..0.
  const Row rows[] = {
      {4, 6, 3, false}, {4, 6, 4, true},  {4, 6, 5, true},   {4, 6, 6, true},   {4, 6, 7, false},
      {6, 4, 4, false}, {6, 4, 5, false}, {6, 4, 6, false},  {1, 1, 1, true},   {1, 1, 0, false},
      {1, 1, 2, false}, {0, 0, 0, true},  {1, 1, 256, false}, {1, 1, 257, false}, {0, 0, 256, false},
      {1, 4, 260, false},
      {0, 255, 255, true}, {0, 255, 256, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.min) + ".." + std::to_string(row.max) + " count " + std::to_string(row.count));
    // A count failure always gives -20000, whatever the rule or the count.
    const std::string expected = row.ok ? kPreset : "-20000,{},";
    std::string reply = kPreset;
    EXPECT_EQ(isParamsCountOk(row.min, row.max, row.count, reply), row.ok);
    EXPECT_EQ(reply, expected);
    reply = kPreset;
    EXPECT_EQ(isParamsCountOk(ArgCount::between(row.min, row.max), row.count).answer(reply), row.ok);
    EXPECT_EQ(reply, expected);
  }
}

// Every count rule of the handlers, at its edges. A count of 256 or more is
// the whole count: it never passes a rule made of small counts.
TEST(ArgCount, EachRuleTakesItsCountsAndNoOther) {
  struct Row {
    const char* name;
    ArgCount rule;
    std::vector<std::size_t> pass;
    std::vector<std::size_t> fail;
  };
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  constexpr auto kLongMax = static_cast<std::size_t>(std::numeric_limits<long>::max());
  // exactly(LONG_MAX + 3) accepts exactly that count, so large counts are compared whole.
  // evenBetween(3, 7) passes only 4 and 6; atLeast(0) passes every count and none() passes no
  // count.
  const std::vector<Row> rows = {
      {"exactly 0", ArgCount::exactly(0), {0}, {1, 2, 256, kMax}},
      {"exactly 3", ArgCount::exactly(3), {3}, {0, 2, 4, 256 + 3}},
      {"exactly LONG_MAX + 3", ArgCount::exactly(kLongMax + 3), {kLongMax + 3}, {0, 2, 3, kMax}},
      {"between 4 and 6", ArgCount::between(4, 6), {4, 5, 6}, {0, 3, 7, 256 + 4, kMax}},
      {"between 6 and 4", ArgCount::between(6, 4), {}, {0, 4, 5, 6, 7, kMax}},
      {"between 3 and 3", ArgCount::between(3, 3), {3}, {2, 4}},
      {"at least 1", ArgCount::atLeast(1), {1, 2, 256, kMax}, {0}},
      {"at least 8", ArgCount::atLeast(8), {8, 9, 1000}, {0, 7}},
      {"at least 0", ArgCount::atLeast(0), {0, 1, kMax}, {}},
      {"at most 5", ArgCount::atMost(5), {0, 1, 5}, {6, 256, 256 + 5, kMax}},
      {"one of 0, 1, 4", ArgCount::oneOf(0, 1, 4), {0, 1, 4}, {2, 3, 5, 256, 256 + 1, 256 + 4, kMax}},
      {"one of 0, 2", ArgCount::oneOf(0, 2), {0, 2}, {1, 3, 256, 256 + 2}},
      {"one of 7", ArgCount::oneOf(7), {7}, {0, 6, 8}},
      {"even, 2 to 64", ArgCount::evenBetween(2, 64), {2, 4, 32, 64}, {0, 1, 3, 63, 65, 66, 256, 256 + 2, kMax - 1}},
      {"even, 3 to 7", ArgCount::evenBetween(3, 7), {4, 6}, {2, 3, 5, 7, 8}},
      {"none", ArgCount::none(), {}, {0, 1, 3, 256, kMax}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::size_t count : row.pass) {
      std::string reply = kPreset;
      EXPECT_TRUE(isParamsCountOk(row.rule, count).answer(reply)) << count;
      EXPECT_EQ(reply, kPreset) << count;
    }
    for (const std::size_t count : row.fail) {
      std::string reply = kPreset;
      EXPECT_FALSE(isParamsCountOk(row.rule, count).answer(reply)) << count;
      EXPECT_EQ(reply, "-20000,{},") << count;
    }
  }
}

template <typename T>
void expectRange(T value, T min, T max, std::size_t position, bool ok) {
  // A range failure gives -(40000 + position): position 5 gives "-40005,{},".
  const std::string expected = ok ? std::string(kPreset) : "-" + std::to_string(40000 + position) + ",{},";
  std::string reply = kPreset;
  // Unary + promotes an unsigned char to int, so the value prints as a number rather than as a
  // character.
  EXPECT_EQ(isParamsRangeOk<T>(value, min, max, position).answer(reply), ok)
      << +value << " in " << +min << ".." << +max;
  EXPECT_EQ(reply, expected) << +value;
  std::string given = kPreset;
  EXPECT_EQ(isParamsRangeOk<T>(value, min, max, position, given), ok) << +value << " in " << +min << ".." << +max;
  EXPECT_EQ(given, expected) << +value;
}

TEST(IsParamsRangeOk, BoundsIncludedNaNRefusedErrorNamesThePosition) {
  expectRange<int>(0, 1, 100, 5, false);
  expectRange<int>(101, 1, 100, 5, false);
  expectRange<int>(1, 1, 100, 5, true);
  expectRange<int>(100, 1, 100, 5, true);
  expectRange<int>(-1, 0, 9, 0, false);
  expectRange<float>(1.5f, 0.0f, 1.5f, 1, true);
  // The nearest float above 1.5 is already out of range: the upper bound is compared exactly.
  expectRange<float>(std::nextafter(1.5f, 2.0f), 0.0f, 1.5f, 1, false);
  // NaN fails even the widest range, and infinity fails 0..1000, while both bounds themselves
  // pass.
  expectRange<float>(std::numeric_limits<float>::quiet_NaN(), -1e30f, 1e30f, 2, false);
  expectRange<double>(std::numeric_limits<double>::quiet_NaN(), -1e300, 1e300, 3, false);
  expectRange<double>(std::numeric_limits<double>::infinity(), 0.0, 1000.0, 1, false);
  expectRange<double>(1000.0, 0.0, 1000.0, 1, true);
  expectRange<unsigned int>(7u, 0u, 5u, 4, false);
  expectRange<unsigned int>(5u, 0u, 5u, 4, true);
  expectRange<unsigned char>(255, 0, 254, 6, false);
  expectRange<unsigned char>(0, 0, 254, 6, true);
}

TEST(GetDigitsFromStr, FindsEveryNumberLeftToRightAndPrintsEach) {
  struct Row {
    std::string text;
    std::vector<std::string> digits;
  };
  // A minus sign starts a new number, so "1-2" gives "1" and "-2"; a lone '-' with no digits after
  // it is still returned, and a trailing dot stays with its number.
  const std::vector<Row> rows = {
      {"SpeedJ=50", {"50"}},
      {"CP=-3", {"-3"}},
      {"x=1.5y=2", {"1.5", "2"}},
      {"CP=5.", {"5."}},
      {"CP=", {}},
      {"a-b", {"-"}},
      {"1-2", {"1", "-2"}},
      {"", {}},
  };
  for (const Row& row : rows) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(getDigitsFromStr(row.text), row.digits) << row.text;
    std::string printed;
    for (const std::string& d : row.digits) printed += "\"" + d + "\"\n";
    // Each returned number is also printed in quotes on a line of its own, in the order found.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed) << row.text;
  }
}

TEST(Split, ReadsPiecesAsALineReaderWould) {
  struct Row {
    std::string text;
    std::vector<std::string> pieces;
  };
  // A trailing separator adds no empty piece, while a leading or doubled one does; the empty text
  // gives no pieces at all.
  const std::vector<Row> rows = {
      {"", {}},
      {"a", {"a"}},
      {"a.b.c", {"a", "b", "c"}},
      {"a.", {"a"}},
      {"a..b", {"a", "", "b"}},
      {".a", {"", "a"}},
      {"192.168.1.10", {"192", "168", "1", "10"}},
  };
  for (const Row& row : rows) EXPECT_EQ(split(row.text, '.'), row.pieces) << row.text;
}

TEST(GetIntAndGetDouble, ConvertLikeTheCLibraryAndHoldIntsInRange) {
  EXPECT_EQ(getInt("42"), 42);
  // Leading digits are read and the rest ignored; text with no leading number gives 0.
  EXPECT_EQ(getInt("-7x"), -7);
  EXPECT_EQ(getInt("08"), 8);  // base 10, not octal
  EXPECT_EQ(getInt("abc"), 0);
  // 2^32 + 50 must not wrap to 50 and pass a 1..100 check.
  EXPECT_EQ(getInt("4294967346"), std::numeric_limits<int>::max());
  // Values past int's range are held at INT_MIN or INT_MAX, just as 2^32 + 50 = 4294967346 was
  // held at INT_MAX above.
  EXPECT_EQ(getInt("-4294967346"), std::numeric_limits<int>::min());
  EXPECT_DOUBLE_EQ(getDouble("1.25"), 1.25);
  EXPECT_DOUBLE_EQ(getDouble("5abc"), 5.0);
  // getDouble reads "nan" as NaN, a text isDouble refuses, so a handler that converts without
  // checking first can receive NaN.
  EXPECT_TRUE(std::isnan(getDouble("nan")));
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules::rpcExecuteApis
