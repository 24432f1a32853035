// The pure parts of the data server's duties: the HTTP command channel's
// frames, the remote Modbus input image, and the checks of the texts that
// reach a network shell line.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svr/quillon/subProcess/data/http/http_cmd_frame.h"
#include "svr/quillon/subProcess/data/duties/modbus_io_relay.h"
#include "svr/quillon/subProcess/data/network_text.h"

namespace ZELOR_TEST_UNIT {

using Bytes = std::vector<std::uint8_t>;

// Frame layout as the cases pin it: bytes 0–1 are a big-endian length that counts the two id bytes
// plus the parameters, and bytes 2–3 are the big-endian id. The parameter count is the declared
// length minus two, held to what was read. For example, length 9 with five bytes read gives one
// parameter. A declared length below two is refused.
TEST(HttpCmdFrame, IdIsBigEndianAndParametersEndWithTheFrame) {
  // When ok is false, only the return value is checked, so id and params in that row are left
  // empty.
  struct Case {
    const char* name;
    Bytes frame;
    bool ok;
    std::uint16_t id;
    Bytes params;
  };
  const Case cases[] = {
      {"enable request", {0x00, 0x03, 0x00, 0x01, 0x01}, true, 1, {0x01}},
      {"disable request", {0x00, 0x03, 0x00, 0x01, 0x00}, true, 1, {0x00}},
      {"id read big-endian", {0x00, 0x04, 0x01, 0x02, 0xAA, 0xBB}, true, 0x0102, {0xAA, 0xBB}},
      {"id without parameters", {0x00, 0x02, 0x00, 0x07}, true, 7, {}},
      // The length field bounds the parameters, not the bytes read.
      {"bytes beyond the length field", {0x00, 0x03, 0x00, 0x01, 0x01, 0x55, 0x66}, true, 1, {0x01}},
      // A length field longer than what came is held to what came.
      {"length beyond the bytes read", {0x00, 0x09, 0x00, 0x01, 0x01}, true, 1, {0x01}},
      {"length without an id", {0x00, 0x01, 0x00, 0x00}, false, 0, {}},
      {"empty frame", {0x00, 0x00, 0x00, 0x00}, false, 0, {}},
      {"shorter than a header", {0x00, 0x02, 0x00}, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http_cmd::Command command;
    // ASSERT stops this case on a wrong verdict, so a failed parse is never read as a command.
    ASSERT_EQ(http_cmd::parse(c.frame.data(), c.frame.size(), command), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(command.id, c.id);
    EXPECT_EQ(Bytes(command.params, command.params + command.length), c.params);
    if (command.length > 0) {
      // The parameters are a pointer into the caller's frame at offset 4, not a copy, so the frame
      // buffer must outlive the command.
      EXPECT_EQ(command.params, c.frame.data() + 4);
    }
  }
  http_cmd::Command none;
  // A null buffer is refused even with a nonzero size.
  EXPECT_FALSE(http_cmd::parse(nullptr, 5, none));
}

TEST(HttpCmdFrame, AtMost518BytesOfALongFrameAreTaken) {
  // The cap is 514 parameter bytes, which with the two length bytes and two id bytes makes 518.
  // For example, payload 516 gives 514 parameters, and 4000 also gives 514.
  for (const std::size_t payload : {std::size_t{514}, std::size_t{515}, std::size_t{516}, std::size_t{4000}}) {
    SCOPED_TRACE(payload);
    Bytes frame(2 + payload, 0x5A);
    // The payload length is written big-endian; 4000 becomes 0x0F, 0xA0.
    frame[0] = static_cast<std::uint8_t>(payload >> 8);
    frame[1] = static_cast<std::uint8_t>(payload & 0xFF);
    frame[2] = 0;
    frame[3] = 1;
    http_cmd::Command command;
    ASSERT_TRUE(http_cmd::parse(frame.data(), frame.size(), command));
    EXPECT_EQ(command.length, std::min<std::size_t>(payload - 2, 514));
  }
}

TEST(HttpCmdFrame, ParametersAreLoggedAsHex) {
  const Bytes frame = {0x00, 0x05, 0x00, 0x01, 0x01, 0xAB, 0x0F};
  http_cmd::Command command;
  ASSERT_TRUE(http_cmd::parse(frame.data(), frame.size(), command));
  // Each byte becomes two lowercase hex digits, with one space between bytes and none at the end.
  EXPECT_EQ(http_cmd::paramText(command), "01 ab 0f");
  const Bytes bare = {0x00, 0x02, 0x00, 0x01};
  ASSERT_TRUE(http_cmd::parse(bare.data(), bare.size(), command));
  EXPECT_EQ(http_cmd::paramText(command), "");
}

// Payload bytes cycle through 1..251 and are never zero, so a copied byte can always be told apart
// from the zero fill.
Bytes relayFrame(std::size_t payload, std::size_t declared) {
  Bytes frame(2 + payload);
  frame[0] = static_cast<std::uint8_t>(declared >> 8);
  frame[1] = static_cast<std::uint8_t>(declared & 0xFF);
  // The length field is set apart from the real payload size, so each can be made the smaller one.
  for (std::size_t i = 0; i < payload; ++i) frame[2 + i] = static_cast<std::uint8_t>(1 + i % 251);
  return frame;
}

// The image takes the smallest of the declared length, the bytes read and 900. For example,
// declared 100 with 300 read copies 100 bytes. Every byte after the copied ones must be zero.
TEST(ModbusIoRelay, TheKernelGetsTheFirst900PayloadBytesZeroFilled) {
  struct Case {
    const char* name;
    std::size_t payload;
    std::size_t declared;
    std::size_t expectCopied;
  };
  const Case cases[] = {
      {"ten slaves", 1000, 1000, 900},
      {"nine slaves", 900, 900, 900},
      {"two slaves", 200, 200, 200},
      {"length field shorter than the bytes read", 300, 100, 100},
      {"length field longer than the bytes read", 100, 1000, 100},
      {"empty frame", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes frame = relayFrame(c.payload, c.declared);
    std::uint8_t image[modbus_io_relay::kImageBytes];
    // The 0xEE prefill shows any byte that inputImage leaves unwritten instead of zeroing.
    std::fill(std::begin(image), std::end(image), 0xEE);
    ASSERT_TRUE(modbus_io_relay::inputImage(frame.data(), frame.size(), image));
    for (std::size_t i = 0; i < modbus_io_relay::kImageBytes; ++i) {
      const std::uint8_t expected = i < c.expectCopied ? frame[2 + i] : 0;
      ASSERT_EQ(image[i], expected) << "byte " << i;
    }
  }
}

// A frame too short to hold its length field, or a null buffer, returns false. The marker in
// image[0] shows the image was left untouched.
TEST(ModbusIoRelay, NoFrameLeavesTheImageAlone) {
  std::uint8_t image[modbus_io_relay::kImageBytes] = {};
  image[0] = 7;
  const Bytes half = {0x00};
  EXPECT_FALSE(modbus_io_relay::inputImage(half.data(), half.size(), image));
  EXPECT_FALSE(modbus_io_relay::inputImage(nullptr, 10, image));
  EXPECT_EQ(image[0], 7);
}

TEST(NetworkLineText, OnlyAPlainDottedQuadPasses) {
  struct Case {
    std::string text;
    bool quad;
    bool mask;
  };
  const Case cases[] = {
      {"10.0.0.5", true, false},
      {"255.255.255.0", true, true},
      {"255.255.255.255", true, true},
      {"0.0.0.0", true, true},
      {"255.255.0.255", true, false},
      {"1.2.3.4 ;reboot", false, false},
      {"1.2.3.4;reboot", false, false},
      {" 1.2.3.4", false, false},
      {"1.2.3.4\n", false, false},
      {std::string("1.2.3.4\0;reboot", 15), false, false},
      {"1.2.3", false, false},
      {"1.2.3.256", false, false},
      {"1.2.3.4.5", false, false},
      {"0x1.2.3.4", false, false},
      {"16909060", false, false},
      {"", false, false},
      {"a.b.c.d", false, false},
      {"255.255.128.0", true, true},
      {"255.0.255.0", true, false},
      {"0.255.255.255", true, false},
      {"256.1.1.1", false, false},
      {"01.2.3.4", false, false},
      {"255.255.255.0 ;reboot", false, false},
      {std::string("255.255.255.0\0x", 15), false, false},
  };
  for (const Case& c : cases) {
    // The quotes make leading or trailing whitespace visible in the failure trace.
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(network_text::isDottedQuad(c.text), c.quad);
    EXPECT_EQ(network_text::isNetmaskQuad(c.text), c.mask);
  }
}

// A PID text is a decimal number from 1 to 4194304 with no leading zero or sign. It may be
// followed only by newline characters, so "1\n\n" passes while "12\r\n" and an embedded NUL fail.
TEST(NetworkLineText, APidFileMustNameOneProcess) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"1234\n", true},
      {"1234", true},
      {"1\n\n", true},
      {"4194304", true},
      {"0\n", false},
      {"-1\n", false},
      {"", false},
      {"\n", false},
      {"4194305", false},
      {"99999999999", false},
      {"12 34\n", false},
      {" 12\n", false},
      {"012\n", false},
      {"+12\n", false},
      {"12;reboot\n", false},
      {"$(reboot)", false},
      {"12\r\n", false},
      {"0x10", false},
      {std::string("12\0", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(network_text::isProcessIdText(c.text), c.ok);
  }
}

}  // namespace ZELOR_TEST_UNIT
