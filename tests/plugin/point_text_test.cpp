// Points written as text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/point_text.h"

namespace ZELOR_TEST_UNIT {

// Both braces are required. Up to four numbers are read, extras are ignored and missing ones
// become 0. A failed parse writes nothing, and a null text or output gives -1.
TEST(PointText, FourNumbersBetweenBraces) {
  struct Case {
    const char* text;
    int result;
    double point[4];
  };
  const Case cases[] = {
      {"{1,2,3,4}", 0, {1, 2, 3, 4}},
      {"{1,2}", 0, {1, 2, 0, 0}},
      {"{-1.5, 2e1 ,3,4,99}", 0, {-1.5, 20, 3, 4}},
      {"{}", 0, {0, 0, 0, 0}},
      {"1,2,3,4}", -1, {9, 9, 9, 9}},
      {"{1,2,3,4", -1, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    // The 9s show which values a failed parse wrote: none.
    double point[4] = {9, 9, 9, 9};
    EXPECT_EQ(parsePointData(c.text, point), c.result) << c.text;
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(point[i], c.point[i]) << c.text << " " << i;
  }
  double point[4];
  EXPECT_EQ(parsePointData(nullptr, point), -1);
  EXPECT_EQ(parsePointData("{1}", nullptr), -1);
}

TEST(PointText, PartsBetweenBracesEmptyOnesIncluded) {
  std::vector<std::string> parts;
  // The trailing ';' yields an empty third part.
  EXPECT_EQ(parseMultiPointData("{a;b;}", parts), 3);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", ""}));
  // Appended to what the list holds; text outside the braces stays in the end parts.
  EXPECT_EQ(parseMultiPointData("x{c}y", parts), 4);
  EXPECT_EQ(parts.back(), "xcy");
  EXPECT_EQ(parseMultiPointData("{a;b", parts), -1);
  EXPECT_EQ(parseMultiPointData(nullptr, parts), -1);
  // The failed calls added nothing.
  EXPECT_EQ(parts.size(), 4u);
}

}  // namespace ZELOR_TEST_UNIT
