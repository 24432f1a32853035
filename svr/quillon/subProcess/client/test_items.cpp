#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "lib/common/protocol/packet.h"
#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/client/client_sub_process.h"
#include "svr/quillon/subProcess/client/factory_tests.h"

namespace {

// Request parameters: the test number (frame offset 19), its argument (20).
constexpr int kTestNumberParam = 0;
constexpr int kArgumentParam = 1;
// The reply: the request's id and control byte, then the result's two low
// bytes and a checksum, under a length field of its own.
constexpr std::uint16_t kReplyLengthField = 6;
constexpr std::size_t kReplyParams = 3;
constexpr std::size_t kReplyBytes = offsetof(Packet, params) + kReplyParams;

int runTest(int test, int argument) {
  switch (test) {
    case 1: return test_rs232(argument);
    case 2: return test_485(argument);
    case 3: return test_io(argument, 1);
    case 4: return test_io(argument, 0);
    case 5: return test_enable(argument);
    case 6: return test_usb(argument);
    case 7: return test_can(argument);
    case 8: return test_net(argument);
    default:
      ZLOG_ERROR("Can't find test id:%d", test);
      return -1;
  }
}

std::atomic<ClientSubProcess::TestRunner> gTestRunner{runTest};

}  // namespace

void ClientSubProcess::SetTestRunner(TestRunner runner) { gTestRunner = runner != nullptr ? runner : runTest; }

void ClientSubProcess::processTestItems(const semlib_frame* frame, char* reply, int* replyLen) {
  const std::uint8_t* packet = frame->packet;
  const std::uint8_t* params = paramsAt(packet);
  const int result = gTestRunner.load()(params[kTestNumberParam], params[kArgumentParam]);
  Packet out{};
  out.header[0] = kPacketHeaderByte;
  out.header[1] = kPacketHeaderByte;
  out.length = kReplyLengthField;
  out.cmdId = cmdIdAt(packet);
  out.ctrl = ctrlAt(packet);
  out.params[0] = static_cast<std::uint8_t>(result & 0xFF);
  out.params[1] = static_cast<std::uint8_t>((result >> 8) & 0xFF);
  // The checksum brings the length's high byte, the id, the control byte and
  // the result to a sum of 0.
  const int sum = (out.length >> 8) + (out.cmdId & 0xFF) + (out.cmdId >> 8) + out.ctrl + out.params[0] + out.params[1];
  out.params[2] = static_cast<std::uint8_t>(-sum);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&out);
  std::memcpy(reply, bytes, kReplyBytes);
  *replyLen = static_cast<int>(kReplyBytes);

  std::string hex;
  for (const std::uint8_t b : std::span(bytes, kReplyBytes)) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X ", b);
    hex += two;
  }
  ZLOG_DEBUG("ClientSubProcess::processTestItems");
  ZLOG_DEBUG("%s", hex.c_str());
}
