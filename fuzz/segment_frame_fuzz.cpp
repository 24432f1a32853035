// A channel of shared-memory segment 12 as another process can leave it: the
// input's bytes written raw over the channel's buffer (length field and
// payload), then taken out by one of the segment's reads.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/common/transport/segment.h"
#include "install_paths.h"

using zelor::common::transport::Segment;
using zelor::common::transport::WritableBlock;

namespace {
constexpr unsigned kId = 12;
Segment* gSegment = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  gSegment = new Segment(kId);
  if (!gSegment->IsOpen()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned channel = data[0] % 32;
  const unsigned op = data[1] % 6;
  const std::size_t bufSize = gSegment->Conf().GetBlockBufSize();
  const std::size_t raw = size - 2 < bufSize ? size - 2 : bufSize;

  // The writer's way in, then the bytes as they are.
  WritableBlock wb;
  if (!gSegment->AcquireBlockToWrite(static_cast<unsigned char>(channel), wb)) std::abort();
  std::memset(wb.buffer, 0, bufSize);
  std::memcpy(wb.buffer, data + 2, raw);
  gSegment->ReleaseWrittenBlock(static_cast<unsigned char>(channel), wb);

  // Whole-channel reads get a buffer of exactly the channel's size, the
  // bounded reads one of the capacity they state.
  std::vector<std::uint8_t> out(bufSize);
  const std::size_t capacity = (data[1] * 67u) % (bufSize + 1);
  std::vector<std::uint8_t> small(capacity);
  const auto ch = static_cast<unsigned char>(channel);
  int got = 0;
  switch (op) {
    case 0: got = gSegment->Read(ch, out.data()); break;
    case 1: got = gSegment->ReadNoBlock(ch, out.data()); break;
    case 2: got = gSegment->ReadNoClr(raw > 2 ? data[4] : 0, ch, out.data()); break;
    case 3: got = gSegment->Read(ch, small.data(), capacity); break;
    case 4: got = gSegment->ReadNoBlock(ch, small.data(), capacity); break;
    default: {
      WritableBlock rb;
      if (gSegment->AcquireBlockToReadNoBlock(ch, rb)) gSegment->ReleaseReadBlock(ch, rb);
      break;
    }
  }
  if (got < 0 || static_cast<std::size_t>(got) > bufSize) std::abort();
  if (op >= 3 && op <= 4 && static_cast<std::size_t>(got) > capacity) std::abort();
  gSegment->Clear(channel);
  return 0;
}
