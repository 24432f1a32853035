/*
 * Runs isDottedQuad and isDottedQuadNetmask over one table. Only four decimal numbers from 0 to
 * 255, without leading zeros, joined by dots and followed by nothing, count as an address. A
 * netmask must also be a run of one bits followed only by zero bits.
 */
#include "subProcess/data/ipv4_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Texts that end in a shell line ("route add default gw %s") or the settings
// file: anything beyond the four numbers is refused.
TEST(Ipv4Text, OnlyAWholeDottedQuadIsAnAddress) {
  struct Case {
    std::string text;
    bool address;
    bool netmask;
  };
  // The two cases built with length 15 keep the NUL and the bytes after it, so a check that stops
  // at the first NUL would accept them.
  const Case cases[] = {
      {"10.0.0.5", true, false},
      {"0.0.0.0", true, true},
      {"255.255.255.0", true, true},
      {"255.255.255.255", true, true},
      {"255.255.128.0", true, true},
      {"255.0.255.0", true, false},
      {"0.255.255.255", true, false},
      {"1.2.3.4;reboot", false, false},
      {"1.2.3.4 ;reboot", false, false},
      {"255.255.255.0 ;reboot", false, false},
      {" 1.2.3.4", false, false},
      {"1.2.3.4\n", false, false},
      {std::string("1.2.3.4\0;reboot", 15), false, false},
      {std::string("255.255.255.0\0x", 15), false, false},
      {"1.2.3", false, false},
      {"1.2.3.4.5", false, false},
      {"256.1.1.1", false, false},
      {"01.2.3.4", false, false},
      {"0x1.2.3.4", false, false},
      {"16909060", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isDottedQuad(c.text), c.address);
    EXPECT_EQ(isDottedQuadNetmask(c.text), c.netmask);
  }
}

}  // namespace
