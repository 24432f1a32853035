/*
 * Checks how version_words prints a packed version number as four 4-bit fields, each shown in
 * decimal and joined by dots.
 */
#include "svr/quillon/subProcess/data/routes/settings/version_words.h"

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

// For the high half 0x2143 the low byte 0x43 comes first, giving 4.3, then the high byte 0x21
// gives 2.1, so the text is 4.3.2.1. The low half 0x1000 likewise gives 0.0.1.0.
TEST(VersionWords, ServoHalvesPrintTheirNibblesLowByteFirst) {
  const std::uint32_t a = 0x21431000;
  EXPECT_EQ(version_words::servoText(static_cast<std::uint16_t>(a >> 16)), "4.3.2.1");
  EXPECT_EQ(version_words::servoText(static_cast<std::uint16_t>(a & 0xffff)), "0.0.1.0");
  EXPECT_EQ(version_words::servoText(0), "0.0.0.0");
  EXPECT_EQ(version_words::servoText(0xffff), "15.15.15.15");
}

// The nibbles are read from the most significant down: 0x1234 gives 1.2.3.4.
TEST(VersionWords, IoBoardPrintsItsFourLowNibblesFromTheTop) {
  EXPECT_EQ(version_words::ioBoardText(0x1234), "1.2.3.4");
  // Bits above the low 16 are not shown.
  EXPECT_EQ(version_words::ioBoardText(0xabcd1234), "1.2.3.4");
  EXPECT_EQ(version_words::ioBoardText(0), "0.0.0.0");
}

}  // namespace ZELOR_TEST_UNIT
