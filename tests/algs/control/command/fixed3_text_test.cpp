// Command log lines with "%1.3f" values give printf's text.
#include "algs/src/control/command/fixed3_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

// The cut of a long line is what some cases compare: the optimiser's
// warning about it, where the reference call is inlined, is expected.
#pragma GCC diagnostic ignored "-Wformat-truncation"

namespace ZELOR_TEST_UNIT {

constexpr const char* kFour = "Command OnGetPose getPoseInput user %1.3f,%1.3f,%1.3f,%1.3f\r\n";

std::string printfFour(const char* format, const double* v, std::size_t size = 256) {
  char line[1600];
  std::snprintf(line, size, format, v[0], v[1], v[2], v[3]);
  return line;
}

std::string fixed3Four(const char* format, const double* v, std::size_t size = 256) {
  char line[1600];
  if (!Fixed3Text(line, size, format, v, 4)) return "<refused>";
  return line;
}

TEST(Fixed3Text, EqualsPrintfForEveryKindOfValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double rows[][4] = {
      {0.0005, -0.0005, 0.0015, 0.0625},  // ties round to even on the exact value
      {-0.0, 0.0, 2.5e-4, -2.5e-4},       // signed zeros
      {nan, -nan, inf, -inf},
      {1234.5675, -98765.4321, 1e-300, 0.9995},
      {1e20, -1e15, 397.889, -29.828},
  };
  for (const auto& r : rows) EXPECT_EQ(fixed3Four(kFour, r), printfFour(kFour, r));
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> any(-2000.0, 2000.0);
  for (int k = 0; k < 2000; ++k) {
    const double r[4] = {any(rng), any(rng) * 1e-3, static_cast<float>(any(rng)), any(rng) * 1e6};
    ASSERT_EQ(fixed3Four(kFour, r), printfFour(kFour, r));
  }
  // Halfway between two thousandths, and next to it, as far as the exact
  // value goes: the rounding is printf's on the exact binary value.
  std::uniform_int_distribution<long> thousandths(-2000000000, 2000000000);
  for (int k = 0; k < 2000; ++k) {
    const double half = (static_cast<double>(thousandths(rng)) + 0.5) / 1000.0;
    const double r[4] = {half, std::nextafter(half, 0.0), std::nextafter(half, 1e12), half * 1e3};
    ASSERT_EQ(fixed3Four(kFour, r), printfFour(kFour, r));
  }
}

// A line longer than its buffer is cut where printf cuts it, the terminator
// inside the buffer, whether the cut falls in a value or in the text.
TEST(Fixed3Text, LongLineCutAsPrintfCutsIt) {
  const double huge[4] = {1e300, -1e300, 1.5, 2.5};
  EXPECT_EQ(fixed3Four(kFour, huge), printfFour(kFour, huge));
  EXPECT_EQ(fixed3Four(kFour, huge).size(), 255u);
  const double small[4] = {1.0, 2.0, 3.0, 4.0};
  for (const std::size_t size : {std::size_t{1}, std::size_t{10}, std::size_t{40}, std::size_t{70}}) {
    EXPECT_EQ(fixed3Four(kFour, small, size), printfFour(kFour, small, size)) << size;
  }
}

TEST(Fixed3Text, RefusesFormatsItDoesNotWrite) {
  const double v[4] = {1.0, 2.0, 3.0, 4.0};
  const char* const formats[] = {
      "a %1.3f %d\r\n",                     // another conversion
      "%1.3f %1.3f %1.3f %1.3f %1.3f\r\n",  // more conversions than values
      "100%% %1.3f\r\n",                    // a literal percent sign
      "%.3f\r\n",
  };
  for (const char* format : formats) {
    char line[64] = "untouched";
    EXPECT_FALSE(Fixed3Text(line, sizeof line, format, v, 4)) << format;
    EXPECT_STREQ(line, "untouched") << format;
  }
}

}  // namespace ZELOR_TEST_UNIT
