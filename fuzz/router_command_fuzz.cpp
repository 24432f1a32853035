// Commands of the message router on channel 4 of segment 12, as another
// process leaves them, taken and acted on by the router as its listener
// does. Input: [selector][bytes]: an even selector has the router frame the
// bytes (as the data server and the Lua side write them), an odd one writes
// them raw over the channel's buffer, length field included. The command
// lines never reach a shell: the router's runner only records them here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/common/router/message_router.h"
#include "lib/common/transport/segment.h"

using zelor::common::transport::Segment;
using zelor::common::transport::WritableBlock;
using zelor::modules::router::MessageRouter;

namespace {

MessageRouter* gRouter = nullptr;
Segment* gSegment = nullptr;
std::size_t gLines = 0;

int recordLine(const char* line) {
  // Longer than the longest payload the router takes: a line cut from or
  // run past a command.
  if (std::strlen(line) > MessageRouter::kMaxRunPayload) std::abort();
  ++gLines;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  MessageRouter::SetShellRunner(recordLine);
  gRouter = MessageRouter::Instance();
  gSegment = new Segment(MessageRouter::kSegmentId);
  if (!gSegment->IsOpen()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto channel = MessageRouter::kCommandChannel;
  const std::size_t bufSize = gSegment->Conf().GetBlockBufSize();
  if ((data[0] & 1) == 0) {
    const std::size_t len = size - 1 > 0xFFFF ? 0xFFFF : size - 1;
    gRouter->Write(channel, data + 1, static_cast<unsigned short>(len));
  } else {
    WritableBlock wb;
    if (!gSegment->AcquireBlockToWrite(channel, wb)) std::abort();
    std::memset(wb.buffer, 0, bufSize);
    std::memcpy(wb.buffer, data + 1, size - 1 < bufSize ? size - 1 : bufSize);
    gSegment->ReleaseWrittenBlock(channel, wb);
  }
  const int taken = gRouter->TakeCommand();
  if (taken < 0 || static_cast<std::size_t>(taken) > bufSize) std::abort();
  gSegment->Clear(channel);
  // A stop with no Lua process known clears the running flag a command line
  // set, so the next input starts as this one did.
  const std::uint8_t stop[] = {0, MessageRouter::kStopLua};
  gRouter->Write(channel, stop, sizeof stop);
  if (gRouter->TakeCommand() != 4 || gRouter->luaRunning() != 0) std::abort();
  return 0;
}
