/*
 * Checks the wire layout of a framed packet and the helpers that read or copy one. A packet with
 * its id, control byte and parameters set is framed with frame(). Its bytes are then two 0xAA
 * bytes, a little-endian length field, the little-endian id, the control byte and the parameters.
 * The length field is the parameter count plus two. packetMatchesFrame and packetBytesInFrame are
 * checked against frame lengths one byte longer than the packet, fitsKernelMessage against the
 * length field's bounds, and copyFramedReply against replies whose field may claim more than a
 * packet holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/common/protocol/packet.h"

namespace ZELOR_TEST_UNIT {

// The bytes of a builder's packet of `params` parameter bytes once framed.
std::vector<std::uint8_t> builtPacketBytes(std::size_t params) {
  Packet packet{};
  packet.cmdId = 0x0102;
  packet.ctrl = kCtrlWrite;
  // Parameter i holds i + 1 cut to a byte, so the last one equals params modulo 256: 60 for 60
  // parameters, 0 for 2048.
  for (std::size_t i = 0; i < params; ++i) packet.params[i] = static_cast<std::uint8_t>(i + 1);
  packet.setParamBytes(params);
  packet.frame();
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&packet);
  return {raw, raw + packet.packetBytes()};
}

TEST(PacketFraming, FramedPacketCarriesTheWireLengthAndEndsAtItsLastParameter) {
  for (const std::size_t params : {std::size_t{0}, std::size_t{1}, std::size_t{60}, kKernelParamBytes}) {
    const std::vector<std::uint8_t> bytes = builtPacketBytes(params);
    // Seven head bytes: two 0xAA, two for the length, two for the id, one control byte.
    ASSERT_EQ(bytes.size(), 7 + params) << params;
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[1], 0xAA);
    // For 60 parameters the field reads 62.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, static_cast<int>(params + 2)) << "the field counts id and control byte";
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 0x0102);
    EXPECT_EQ(bytes[6], kCtrlWrite);
    if (params > 0) {
      EXPECT_EQ(bytes.back(), static_cast<std::uint8_t>(params)) << params;
    }
    // A frame length one past the packet's bytes matches; the packet's own size does not.
    EXPECT_TRUE(packetMatchesFrame(bytes.data(), 0x0102, static_cast<int>(bytes.size()) + 1)) << params;
    EXPECT_FALSE(packetMatchesFrame(bytes.data(), 0x0102, static_cast<int>(bytes.size()))) << params;
    EXPECT_EQ(packetBytesInFrame(static_cast<int>(bytes.size()) + 1), static_cast<int>(bytes.size()));
  }
}

// The field runs from 2 (id and control byte, no parameters) to 2050 (2048 parameter bytes plus
// those two).
TEST(PacketFraming, KernelMessageTakesLengthFieldsTwoTo2050) {
  struct Case {
    int field;
    bool fits;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{2050, true}, Case{2051, false},
                       Case{0xFFFF, false}}) {
    EXPECT_EQ(fitsKernelMessage(c.field), c.fits) << c.field;
  }
}

TEST(PacketFraming, FramedReplyCopiesThePacketAndReportsItsFrameLength) {
  struct Case {
    std::uint16_t field;
    int copied;
    int frame;
  };
  // A reply whose field claims more than a packet holds is cut to the packet.
  for (const Case c : {Case{2, 7, 8}, Case{10, 15, 16}, Case{0xFFFF, static_cast<int>(sizeof(Packet)), 0xFFFF + 6}}) {
    Packet reply{};
    reply.length = c.field;
    std::memset(reply.params, 0x5A, sizeof reply.params);
    // One spare 0x7E byte past a whole packet shows any write beyond what should be copied.
    std::vector<char> dst(sizeof(Packet) + 1, '\x7E');
    int dstLen = 0;
    copyFramedReply(reply, dst.data(), &dstLen);
    EXPECT_EQ(dstLen, c.frame) << c.field;
    EXPECT_EQ(static_cast<std::uint8_t>(dst[0]), 0xAA);
    EXPECT_EQ(static_cast<std::uint8_t>(dst[1]), 0xAA);
    EXPECT_NE(dst[c.copied - 1], '\x7E') << c.field;
    EXPECT_EQ(dst[c.copied], '\x7E') << "nothing past the packet's bytes, field " << c.field;
  }
}

}  // namespace ZELOR_TEST_UNIT
