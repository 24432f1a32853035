#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/client/client_sub_process.h"
#include "svr/quillon/subProcess/client/factory_tests.h"

namespace {

// Packet bytes: AA AA, u16 length, u16 command id, control byte, parameters.
constexpr int kIdOffset = 4;
constexpr int kControlOffset = 6;
constexpr int kTestNumberOffset = 7;  // frame offset 19
constexpr int kArgumentOffset = 8;    // frame offset 20
constexpr int kReplyBytes = 10;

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
  const int result = gTestRunner.load()(packet[kTestNumberOffset], packet[kArgumentOffset]);
  std::uint8_t out[kReplyBytes] = {0xAA, 0xAA, 6, 0, packet[kIdOffset], packet[kIdOffset + 1], packet[kControlOffset],
                                   static_cast<std::uint8_t>(result & 0xFF),
                                   static_cast<std::uint8_t>((result >> 8) & 0xFF), 0};
  std::uint8_t sum = 0;
  for (int i = 3; i <= 8; ++i) sum = static_cast<std::uint8_t>(sum + out[i]);
  out[9] = static_cast<std::uint8_t>(-sum);
  std::memcpy(reply, out, sizeof out);
  *replyLen = kReplyBytes;

  std::string hex;
  for (const std::uint8_t b : out) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X ", b);
    hex += two;
  }
  ZLOG_DEBUG("ClientSubProcess::processTestItems");
  ZLOG_DEBUG("%s", hex.c_str());
}
