// Status replies write their numbers as printf's "%f" does: the fast writer
// must give the same text for every value a reply can carry.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "modules/rpc_api/status/fixed_text.h"

namespace ZELOR_TEST_UNIT {

using zelor::modules::rpcExecuteApis::appendFixed;

// The reference text. 400 bytes hold even -1.7976931348623157e308, whose 309 integer digits plus
// sign, point and six decimals come to 317 characters.
std::string printfFixed(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

std::string written(double value) {
  std::string out;
  // Appends a single value to an empty string, so the result is that value's text alone.
  appendFixed(out, {value});
  return out;
}

TEST(FixedText, EveryKindOfValueReadsAsPrintfAndTheFormattingLibraryWriteIt) {
  // The cases cover signed zeros, values at the rounding boundary of the sixth decimal, a carry
  // into the integer part, extreme magnitudes, the smallest denormal, and infinities and NaNs of
  // both signs.
  const double kCases[] = {0.0,
                           -0.0,
                           1.5,
                           -250.123456789,
                           0.0000005,   // half a unit of the last decimal, as stored
                           0.0000015,
                           -0.0000004,  // rounds to -0.000000, sign kept
                           0.1f,        // a float angle, widened
                           359.99999949999998,
                           123456789.9999995,
                           1e300,
                           -1.7976931348623157e308,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN()};
  for (const double value : kCases) {
    EXPECT_EQ(written(value), printfFixed(value)) << "value " << value;
    // The same text must also match fmt's "{:f}" for every case.
    EXPECT_EQ(written(value), fmt::format("{:f}", value)) << "value " << value;
  }
}

TEST(FixedText, RandomPosesAndAnglesReadAsPrintfWritesThem) {
  // A fixed seed makes the same 20000 pairs come up on every run, so a failure can be reproduced.
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> reach(-2000.0, 2000.0);
  std::uniform_real_distribution<float> angle(-720.0f, 720.0f);
  for (int i = 0; i < 20000; ++i) {
    const double pose = reach(random);
    const float joint = angle(random);
    ASSERT_EQ(written(pose), printfFixed(pose)) << "value " << pose;
    // The float angle is widened to double at the call, as a reply carrying a float would do.
    ASSERT_EQ(written(joint), printfFixed(joint)) << "value " << joint;
  }
}

TEST(FixedText, ValuesAreJoinedByCommasAfterWhatTheTextHeld) {
  std::string out = "0,{";
  // Values are appended after the text already held, separated by commas, with no comma before the
  // first. An empty list leaves the string unchanged.
  appendFixed(out, {1.0, -2.5, 0.0000004});
  EXPECT_EQ(out, "0,{1.000000,-2.500000,0.000000");
  std::string none = "x";
  appendFixed(none, {});
  EXPECT_EQ(none, "x");
}

}  // namespace ZELOR_TEST_UNIT
