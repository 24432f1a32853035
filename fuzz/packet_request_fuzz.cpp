// The data server's side of the packet exchange: the input is a request body
// as it comes off queue 102 (header, length field up to and past the largest
// request, id, control byte, parameters). Text commands (id 262) reach the
// text parser; every other id goes through the core's mailbox to the real
// kernel, cycled every 4 ms by the core rig of the data server's tests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "svr/quillon/exchange/packet_exchange.h"
#include "fuzz/support/cycling_core.h"

namespace {
constexpr std::size_t kBodySize = 2400;
zelor::test::CoreRig* gRig = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gRig = zelor::fuzz::startCyclingCore();
  // The cycle ends before the process's statics go.
  std::atexit([] { gRig->stopCycling(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> work(kExchangeWorkSize, 0);
  std::memcpy(work.data(), data, size < kBodySize ? size : kBodySize);
  answerRequest(work.data(), std::chrono::steady_clock::now());
  return 0;
}
