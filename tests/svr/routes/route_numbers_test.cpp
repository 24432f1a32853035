// Numbers taken from route bodies: a float is refused when it cannot hold the
// value (the kernel would get an infinity), an int is held to its range.
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "svr/quillon/subProcess/data/routes/route_support.h"

namespace ZELOR_TEST_UNIT {

using route_support::asFloat;
using route_support::asInt;

// Parses the text into a fresh document and leaves parse errors in it; each loop asserts
// HasParseError is false, so only valid JSON reaches asFloat or asInt.
rapidjson::Document parsed(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  return doc;
}

TEST(RouteNumbers, FloatsOnlyWhereAFloatHoldsThem) {
  struct Case {
    const char* json;
    bool accepted;
    float value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5f},
      {"-250", true, -250.0f},
      {"3.4e38", true, 3.4e38f},
      {"-3.4e38", true, -3.4e38f},
      {"3.5e38", false, 0},
      {"1e300", false, 0},
      {"-1e300", false, 0},
      {"\"1\"", false, 0},
      {"true", false, 0},
      {"null", false, 0},
      {"[1]", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const rapidjson::Document doc = parsed(c.json);
    ASSERT_FALSE(doc.HasParseError());
    // The out value is only checked on accepted cases, so what asFloat leaves there on refusal is
    // not tested.
    float out = 0;
    EXPECT_EQ(asFloat(doc, out), c.accepted);
    if (c.accepted) {
      EXPECT_FLOAT_EQ(out, c.value);
    }
  }
}

// 7.9 gives 7 and -7.9 gives -7, so the fraction is cut toward zero. Out-of-range values saturate:
// 1e300 becomes the int maximum, and 4294967296 (2 to the 32nd) does too rather than wrapping to
// 0. Text and booleans are still refused.
TEST(RouteNumbers, IntsAreTruncatedAndHeldToTheirRange) {
  struct Case {
    const char* json;
    bool accepted;
    int value;
  };
  const Case cases[] = {
      {"7", true, 7},
      {"7.9", true, 7},
      {"-7.9", true, -7},
      {"1e300", true, std::numeric_limits<int>::max()},
      {"-1e300", true, std::numeric_limits<int>::min()},
      {"4294967296", true, std::numeric_limits<int>::max()},
      {"\"7\"", false, 0},
      {"false", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const rapidjson::Document doc = parsed(c.json);
    ASSERT_FALSE(doc.HasParseError());
    int out = 0;
    EXPECT_EQ(asInt(doc, out), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(out, c.value);
    }
  }
}

}  // namespace ZELOR_TEST_UNIT
