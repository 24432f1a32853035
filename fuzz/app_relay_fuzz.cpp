// Frames of the app protocol's port 6000 as its receive loop takes them from
// a client's stream: header, body length (up to the limit and beyond) and
// body, the stream cut into pieces whose size the input's first byte sets.
// Input: [piece size][stream bytes].
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/service/app_protocol.h"

namespace {

using zelor::modules::service::AppProtocol;

// Hands out the input's bytes, at most `piece` per receive; always ready.
class InputStream : public AppProtocol::ByteStream {
 public:
  InputStream(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  int wait(int) override { return 1; }
  ssize_t receive(void* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, size_ - at_});
    if (n > 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

constexpr int kMaxMessages = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loop prints a line per broken frame; the fuzzer's output stays readable.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  InputStream stream(data + 1, size - 1, std::size_t{data[0]} + 1);
  AppProtocol protocol;
  // Exactly the message buffer's size, so that a write past it is caught.
  std::vector<std::uint8_t> message(AppProtocol::kMessageBytes);
  for (int n = 0; n < kMaxMessages; ++n) {
    int length = -1;
    const AppProtocol::Received got = protocol.ReceiveMessage(stream, 3, message.data(), length);
    if (got == AppProtocol::Received::kEnd) break;
    if (got != AppProtocol::Received::kMessage) continue;
    // A whole message: header and a body of 1 .. the limit, as its length field says.
    const std::size_t body = static_cast<std::size_t>(message[6] << 8 | message[7]);
    if (length < static_cast<int>(AppProtocol::kHeaderBytes) + 1 ||
        static_cast<std::size_t>(length) > AppProtocol::kMessageBytes ||
        static_cast<std::size_t>(length) != AppProtocol::kHeaderBytes + body) {
      std::abort();
    }
  }
  return 0;
}
