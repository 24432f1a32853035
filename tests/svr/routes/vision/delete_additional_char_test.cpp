/*
 * Checks that deleteAdditionalChar removes only the first two '"' and the first '\n', wherever
 * they stand; "\"a\"b\"\n\n" keeps its third quote and second newline.
 */
#include "svr/quillon/subProcess/data/routes/vision/delete_additional_char.h"

#include <string>

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

TEST(DeleteAdditionalChar, StripsTheFirstTwoQuotesAndTheFirstNewlineOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\"192.168.1.6\"\n", "192.168.1.6"},
      {"\"a\"b\"\n\n", "ab\"\n"},
      {"plain", "plain"},
      {"\"only one", "only one"},
      {"\n\"x\"", "x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(deleteAdditionalChar(c.in), c.out);
  }
}

}  // namespace ZELOR_TEST_UNIT
