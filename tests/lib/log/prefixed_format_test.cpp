// The format a channel line is built from: "[func#line]" and the caller's
// format, cut to the buffer as printf's "[%s#%d]%s" would cut it.
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "lib/log/ombrel.h"

namespace ZELOR_TEST_UNIT {

// spaced selects the reference format with a space after the bracket. A null func is compared
// against printf given an empty string.
struct PrefixCase {
  const char* name;
  bool spaced;
  const char* func;
  int line;
  std::string fmt;
};

// Only the case name is printed in gtest messages, not the long strings.
void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.name; }

class PrefixedFormat : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixedFormat, ReadsAsItsPrintfFormInEveryBufferSize) {
  const PrefixCase& c = GetParam();
  const std::string func = c.func != nullptr ? c.func : "";
  // Size 1 leaves room for the terminator only, so the expected text is empty and the returned
  // length must be 0. Unlike snprintf's return value, the length is what was actually stored.
  for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{200}}) {
    char want[200];
    const int full = std::snprintf(want, size, c.spaced ? "[%s#%d] %s" : "[%s#%d]%s", func.c_str(), c.line,
                                   c.fmt.c_str());
    ASSERT_GE(full, 0);
    char got[200];
    // Fills the buffer with 'x', so a missing terminator or a byte written past it shows up as an
    // unexpected character.
    std::memset(got, 'x', sizeof got);
    const std::size_t length = spdlog::prefixedFormat(got, size, c.spaced, c.func, c.line, c.fmt.c_str());
    EXPECT_EQ(std::string(got, length), std::string(want)) << "buffer of " << size;
    EXPECT_EQ(got[length], '\0') << "buffer of " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PrefixedFormat,
    ::testing::Values(PrefixCase{"Bare", false, "GetPose", 50, "pose coordinate:{}"},
                      PrefixCase{"Spaced", true, "GetPose", 50, "pose coordinate:{}"},
                      PrefixCase{"NegativeLine", true, "f", -2147483647 - 1, "{}"},
                      PrefixCase{"NoFunction", false, nullptr, 7, "text"},
                      PrefixCase{"EmptyFormat", true, "f", 1, ""},
                      PrefixCase{"LongFormatCut", false, "f", 1, std::string(300, 'b')},
                      PrefixCase{"LongFunctionCut", true, "a_function_name_longer_than_the_whole_buffer_"
                                                          "a_function_name_longer_than_the_whole_buffer_"
                                                          "a_function_name_longer_than_the_whole_buffer_"
                                                          "a_function_name_longer_than_the_whole_buffer_"
                                                          "a_function_name_longer_than_the_whole_buffer",
                                 123, "{}"}),
    [](const ::testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

}  // namespace ZELOR_TEST_UNIT
