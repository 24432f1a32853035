// Every builder writes the id, control byte, length and parameter bytes the
// kernel expects, and calls the wait hook exactly when it should.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/plugin/plugin_base.h"
#include "tests/lib/common/builder_cases.h"
#include "tests/lib/common/plugin_client.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::BuilderCase;
using zelor::test::builderCases;
using zelor::test::Bytes;
using zelor::test::kPtp;
using zelor::test::kPtpWithL;
using zelor::test::patterned;
using zelor::test::Q;
using zelor::test::RecordingClient;
using zelor::test::W;

class BuilderTable : public ::testing::TestWithParam<BuilderCase> {};

// RecordingClient copies the packet at processTranslate, so `sent` is what the transport received.
TEST_P(BuilderTable, WritesIdControlLengthAndParameters) {
  const BuilderCase& c = GetParam();
  RecordingClient client;
  Packet* packet = c.build(client);
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(client.transports, 1);
  const Packet& sent = client.sent;
  // Before transport the header is unset and the length field counts only parameter bytes;
  // PluginBase's own transport adds the 0xAA bytes and the two counted bytes (see BaseTransport
  // below).
  EXPECT_EQ(sent.header[0], 0);
  EXPECT_EQ(sent.header[1], 0);
  EXPECT_EQ(sent.cmdId, wireId(c.id));
  EXPECT_EQ(sent.ctrl, c.ctrl);
  EXPECT_EQ(sent.length, c.params.size());
  const Bytes params(sent.params, sent.params + c.params.size());
  EXPECT_EQ(params, c.params);
  // Everything past the parameters stays zero.
  for (std::size_t i = c.params.size(); i < kPacketParamCapacity; ++i) {
    ASSERT_EQ(sent.params[i], 0) << "parameter byte " << i;
  }
  // Each wait records the queued flag and the amount passed to checkQueueBuffer, in call order.
  EXPECT_EQ(client.waits, c.waits);
  client.freePluginPacket(packet);
}

// Spaces in case names are replaced with underscores, since gtest test names must not contain
// them.
INSTANTIATE_TEST_SUITE_P(EveryBuilder, BuilderTable, ::testing::ValuesIn(builderCases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// Without an overriding transport, PluginBase frames the packet in place: the id 0xF6 with no
// parameters gives AA AA 02 00 F6 00 00.
TEST(BaseTransport, FramesWithoutSending) {
  PluginBase client;
  Packet* packet = client.alloc_GetQueuedCmdCurrentIndex();
  ASSERT_NE(packet, nullptr);
  const std::uint8_t expected[7] = {0xAA, 0xAA, 0x02, 0x00, 0xF6, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(packet, expected, sizeof expected));
  client.freePluginPacket(packet);

  tagParallelOutputCmd outputs[3] = {};
  packet = client.alloc_SetPTPPOCmd(&kPtp, outputs, 3, true);
  ASSERT_NE(packet, nullptr);
  // Three outputs: 18 bytes of move and count plus 24 × 3.
  EXPECT_EQ(packet->length, 92);  // 90 parameter bytes + 2
  EXPECT_EQ(packet->cmdId, wireId(CommandId::PTPPOCmd));
  EXPECT_EQ(packet->ctrl, W | Q);
  // The output count follows the move's 17 bytes.
  EXPECT_EQ(packet->params[17], 3);
  client.freePluginPacket(packet);
}

TEST(BaseTransport, InitStoresTheTypeAndReturnsOne) {
  PluginBase client;
  EXPECT_EQ(client.init(PluginBase::PLUGIN_LUA), 1);
  EXPECT_EQ(client.pluginType(), PluginBase::PLUGIN_LUA);
}

// The slide-rail jog builders return nullptr without taking the transport or waiting.
TEST(Builders, JogSlideRailStubsSendNothing) {
  RecordingClient client;
  const tagJOGLParams params{};
  EXPECT_EQ(client.alloc_SetJOGLParams(&params, true), nullptr);
  EXPECT_EQ(client.alloc_GetJOGLParams(), nullptr);
  EXPECT_EQ(client.transports, 0);
  EXPECT_TRUE(client.waits.empty());
}

TEST(Builders, ParallelOutputsFillUpToTheLimit) {
  RecordingClient client;
  std::vector<tagParallelOutputCmd> outputs(kMaxParallelOutputs, patterned<tagParallelOutputCmd>(0x40));
  Packet* packet = client.alloc_SetPTPPOWithLCmd(&kPtpWithL, outputs.data(), kMaxParallelOutputs, false);
  ASSERT_NE(packet, nullptr);
  // Twenty-two bytes of move and count, then 24 per output; the last output sits at 22 + 24 × 83.
  EXPECT_EQ(client.sent.length, 22 + 24 * kMaxParallelOutputs);
  EXPECT_EQ(client.sent.params[21], kMaxParallelOutputs);
  EXPECT_EQ(0, std::memcmp(client.sent.params + 22 + 24 * 83, &outputs[83], 24));
  client.freePluginPacket(packet);

  // A missing list sends no outputs; the length still covers the count given.
  packet = client.alloc_SetPTPPOCmd(&kPtp, nullptr, 3, true);
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(client.sent.params[17], 0);
  EXPECT_EQ(client.sent.length, 18 + 24 * 3);
  client.freePluginPacket(packet);
}

TEST(Builders, TextsUpToTheKernelBufferPass) {
  RecordingClient client;
  // Raw text of 2048 characters goes out without its NUL, with control byte 0.
  const std::string raw(kKernelParamBytes, 'x');
  Packet* packet = client.alloc_TCPIPRawCmdHandler(raw.c_str());
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(client.sent.length, kKernelParamBytes);
  EXPECT_EQ(client.sent.ctrl, 0);
  client.freePluginPacket(packet);

  // A device name of 2047 characters plus its NUL fills the 2048 bytes exactly.
  const std::string withNul(kKernelParamBytes - 1, 'n');
  packet = client.alloc_SetDeviceName(withNul.c_str());
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(client.sent.length, kKernelParamBytes);
  EXPECT_EQ(client.sent.params[kKernelParamBytes - 1], 0);
  client.freePluginPacket(packet);

  packet = client.alloc_SetCnvTracePoint(withNul, false);
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(client.sent.length, kKernelParamBytes);
  client.freePluginPacket(packet);
}

// The checked lines are the exact texts these builders print, misspellings included.
TEST(Builders, LogLinesOnStandardOutput) {
  RecordingClient client;
  testing::internal::CaptureStdout();
  client.freePluginPacket(client.alloc_SetHHTTrigOutputEnabled(1));
  client.freePluginPacket(client.alloc_ExcitSetMode(3, false));
  client.freePluginPacket(client.alloc_SetControlType(2));
  const tagIO_DO output{7, 1, {}};
  client.freePluginPacket(client.alloc_SetIODO(&output, 0));
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[alloc_SetHHTTrigOutputEnabled], isEnbled is 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("alloc_EcpSetMode: 3 "), std::string::npos) << out;
  EXPECT_NE(out.find(" >>>>>>> [alloc_SetControlType], write 2 >>>>>>>"), std::string::npos) << out;
  EXPECT_NE(out.find("[alloc_SetIODO], DO io addr: 7, level: 1"), std::string::npos) << out;
}

}  // namespace ZELOR_TEST_UNIT
