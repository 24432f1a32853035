#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/common/router/message_router.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

namespace {
using zelor::modules::router::MessageRouter;
// The router runs a network line of at most 512 bytes, type included.
constexpr std::size_t kMaxNetText = MessageRouter::kMaxNetPayload - 2;
}  // namespace

int DataSubProcess::SetNet(const char *text, std::size_t len) {
  if (text == nullptr || len == 0) return -1;
  if (len > kMaxNetText) {
    // Cut, the line would run something else: it is not sent.
    DATA_LOG(kError, "network line of {} bytes is longer than {}, not sent", len, kMaxNetText);
    return -1;
  }
  std::vector<std::uint8_t> frame(len + 2);
  frame[0] = 0;
  frame[1] = MessageRouter::kNetCommand;
  std::memcpy(frame.data() + 2, text, len);
  const int written = MessageRouter::Instance()->Write(MessageRouter::kCommandChannel, frame.data(),
                                                       static_cast<unsigned short>(frame.size()));
  return written > 0 ? 0 : -1;
}
