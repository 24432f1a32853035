// Requests of the RTU status service's local socket, answered from tables of
// the slave's RTU size.
#include <modbus.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "svr/quillon/modbus/rtu_status_request.h"

namespace {
modbus_mapping_t* gTables = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gTables = modbus_mapping_new(4096, 4096, 4096, 4096);
  for (int i = 0; i < 4096; ++i) {
    gTables->tab_registers[i] = static_cast<std::uint16_t>(0x1000 + i);
    gTables->tab_bits[i] = static_cast<std::uint8_t>(i % 3 == 0);
  }
  // The service logs every request; the fuzzer's output stays readable.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the reply's size, so that any write past it is caught.
  auto* reply = static_cast<std::uint8_t*>(std::malloc(kStatusReplySize));
  const int n = buildStatusReply(data, size, gTables, reply);
  if (n > static_cast<int>(kStatusReplySize) || n < -1) std::abort();
  buildStatusReply(data, size, nullptr, reply);
  std::free(reply);
  return 0;
}
