// Where a request head ends, whatever pieces its bytes come in.
#include "lib/common/network/request_head_scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelor::common::network {
namespace ZELOR_TEST_UNIT {

// ends tells whether the bytes hold the empty line that closes the head.
struct Case {
  const char* name;
  std::string bytes;
  bool ends;
};

// The cases are built once into a static vector and shared by every check.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"CRLF head", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"LF head", "GET / HTTP/1.1\nHost: x\n\n", true},
      {"request line only", "GET / HTTP/1.0\r\n\r\n", true},
      {"body after the head", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", true},
      {"one line, no end", "GET / HTTP/1.1\r\nHost: x\r\n", false},
      {"header line still coming", "GET / HTTP/1.1\r\nX-Drip: aaaa", false},
      {"empty lines before anything", "\r\n\r\n\n", false},
      {"a lone CR is no line end", "GET / HTTP/1.1\r\r\r", false},
      {"CR between the line ends", "GET / HTTP/1.1\n\r\n", true},
      {"zero bytes inside a line", std::string("GET /\0 HTTP/1.1\r\n\r\n", 19), true},
  };
  return all;
}

// Each case is checked three ways: all bytes in one feed, one byte per feed, and every split into
// two feeds.
TEST(RequestHeadScanner, FindsTheEndOfTheHeadInWholeAndInEverySplit) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    RequestHeadScanner whole;
    EXPECT_EQ(whole.feed(c.bytes.data(), c.bytes.size()), c.ends);
    // Byte by byte, as a dripping client sends it.
    RequestHeadScanner drip;
    // The return values of the single-byte feeds are not checked here; ended() must report the
    // state after the last one.
    for (char b : c.bytes) drip.feed(&b, 1);
    EXPECT_EQ(drip.ended(), c.ends);
    // cut runs up to and including the size, so cut 0 and cut size each feed one empty piece.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      RequestHeadScanner two;
      const bool first = two.feed(c.bytes.data(), cut);
      const bool second = two.feed(c.bytes.data() + cut, c.bytes.size() - cut);
      // The end may be reported by either feed, but ended() must stay true once it has been seen.
      EXPECT_EQ(first || second, c.ends) << "cut at " << cut;
      EXPECT_EQ(two.ended(), c.ends) << "cut at " << cut;
    }
  }
}

TEST(RequestHeadScanner, ResetStartsTheNextRequest) {
  RequestHeadScanner s;
  const std::string first = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(s.feed(first.data(), first.size()));
  // reset clears the ended state; without it the end of the first head would count for the next
  // request.
  s.reset();
  EXPECT_FALSE(s.ended());
  const std::string next = "GET /b HTTP/1.1\r\n";
  EXPECT_FALSE(s.feed(next.data(), next.size()));
  // The closing empty line comes in a feed of its own and must still finish the head.
  EXPECT_TRUE(s.feed("\r\n", 2));
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::common::network
