// The length field across the command queue: a request carries the builder's
// bare parameter count and takes the kernel's meaning in fromCommandQueue();
// a reply carries the kernel's meaning back unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/common/protocol/queue_message.h"

namespace ZELOR_TEST_UNIT {

constexpr std::uint16_t kId = 0x0154;

// A queue body holding a builder's packet of `params` parameter bytes as the
// control program sends it: not framed.
std::vector<std::uint8_t> requestBody(std::size_t params) {
  Packet packet{};
  packet.cmdId = kId;
  packet.ctrl = kCtrlWrite | kCtrlQueued;
  for (std::size_t i = 0; i < params; ++i) packet.params[i] = static_cast<std::uint8_t>(i + 1);
  packet.setParamBytes(params);
  std::vector<std::uint8_t> body(kQueueBodySize, 0);
  std::memcpy(body.data(), &packet, sizeof packet);
  return body;
}

TEST(CommandQueueLength, RequestTakesTheKernelsMeaningWithEveryOtherByteKept) {
  for (const std::size_t params : {std::size_t{0}, std::size_t{1}, kKernelParamBytes, kPacketParamCapacity}) {
    std::vector<std::uint8_t> body = requestBody(params);
    const std::vector<std::uint8_t> sent = body;
    ASSERT_EQ(body[2] | body[3] << 8, static_cast<int>(params)) << "the queue carries the bare count";

    EXPECT_TRUE(fromCommandQueue(body.data())) << params;
    EXPECT_EQ(body[2] | body[3] << 8, static_cast<int>(params + 2)) << params;
    EXPECT_EQ(lengthFieldAt(body.data()), params + 2) << params;
    EXPECT_EQ(paramBytesOf(lengthFieldAt(body.data())), static_cast<int>(params)) << params;
    EXPECT_EQ(packetBytesOf(lengthFieldAt(body.data())), static_cast<int>(7 + params)) << params;
    // The kernel's message takes at most 2048 parameter bytes; the last one a
    // packet holds reaches the kernel, which refuses it.
    EXPECT_EQ(fitsKernelMessage(lengthFieldAt(body.data())), params <= kKernelParamBytes) << params;
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (i == 2 || i == 3) continue;
      ASSERT_EQ(body[i], sent[i]) << "byte " << i << " of a request of " << params;
    }
    EXPECT_FALSE(framedAt(body.data())) << "the header bytes stay as sent";
    EXPECT_EQ(cmdIdAt(body.data()), kId);
    EXPECT_EQ(ctrlAt(body.data()), kCtrlWrite | kCtrlQueued);
  }
}

// Refused requests go back with their field raised all the same; the counts
// that raise past 16 bits leave a field below 2, which no packet carries.
TEST(CommandQueueLength, MoreParametersThanAPacketHoldsAreRefused) {
  struct Case {
    std::uint16_t count;
    std::uint16_t echoed;
  };
  for (const Case c : {Case{2050, 2052}, Case{4096, 4098}, Case{0xFFFD, 0xFFFF}, Case{0xFFFE, 0}, Case{0xFFFF, 1}}) {
    std::vector<std::uint8_t> body = requestBody(0);
    setLengthFieldAt(body.data(), c.count);
    EXPECT_FALSE(fromCommandQueue(body.data())) << c.count;
    EXPECT_EQ(lengthFieldAt(body.data()), c.echoed) << c.count;
    EXPECT_EQ(fitsKernelMessage(lengthFieldAt(body.data())), false) << c.count;
  }
}

// The reply direction: the kernel's packet reaches the control program with
// its field as the kernel wrote it, and reads back the count it was given.
TEST(CommandQueueLength, ReplyIsReadInTheKernelsMeaning) {
  for (const std::size_t params : {std::size_t{0}, std::size_t{8}, kKernelParamBytes}) {
    Packet kernel{};
    kernel.cmdId = kId;
    kernel.setFramedParamBytes(params);
    std::vector<std::uint8_t> body(kQueueBodySize, 0);
    std::memcpy(body.data(), &kernel, sizeof kernel);

    EXPECT_EQ(body[2] | body[3] << 8, static_cast<int>(params + 2)) << params;
    Packet received{};
    std::memcpy(&received, body.data(), sizeof received);
    EXPECT_EQ(received.paramBytes(), static_cast<int>(params)) << params;
    EXPECT_EQ(paramBytesOf(lengthFieldAt(body.data())), static_cast<int>(params)) << params;
  }
  // A field below 2 announces no parameters at all: every reader that asks
  // for at least one byte refuses it.
  for (const std::uint16_t field : {std::uint16_t{0}, std::uint16_t{1}}) {
    Packet received{};
    received.length = field;
    EXPECT_LT(received.paramBytes(), 0) << field;
    EXPECT_FALSE(fitsKernelMessage(field)) << field;
  }
}

// A request the exchange sends back unanswered reads as the reply of the
// count it was sent with.
TEST(CommandQueueLength, UnansweredRequestReadsBackItsOwnCount) {
  for (const std::size_t params : {std::size_t{0}, kPacketParamCapacity}) {
    std::vector<std::uint8_t> body = requestBody(params);
    ASSERT_TRUE(fromCommandQueue(body.data()));
    Packet echoed{};
    std::memcpy(&echoed, body.data(), sizeof echoed);
    EXPECT_EQ(echoed.paramBytes(), static_cast<int>(params)) << params;
  }
}

}  // namespace ZELOR_TEST_UNIT
