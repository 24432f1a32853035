#include "svr/quillon/modbus/modbus_frame_writes.h"

namespace modbus_frame {

namespace {

constexpr std::size_t kFunctionAt = 7;
constexpr std::uint8_t kWriteSingle = 0x06;
constexpr std::uint8_t kWriteMultiple = 0x10;
constexpr std::uint8_t kMaskWrite = 0x16;
constexpr std::uint8_t kReadWriteMultiple = 0x17;

int word(const std::uint8_t* adu, std::size_t at) { return adu[at] << 8 | adu[at + 1]; }

}  // namespace

bool writesHoldingRegisters(const std::uint8_t* adu, std::size_t size, int first, int last) {
  if (adu == nullptr || size <= kFunctionAt) return false;
  int address = 0;
  int count = 1;
  switch (adu[kFunctionAt]) {
    case kWriteSingle:
    case kMaskWrite:
      if (size < kFunctionAt + 3) return false;
      address = word(adu, kFunctionAt + 1);
      break;
    case kWriteMultiple:
      if (size < kFunctionAt + 5) return false;
      address = word(adu, kFunctionAt + 1);
      count = word(adu, kFunctionAt + 3);
      break;
    case kReadWriteMultiple:
      if (size < kFunctionAt + 9) return false;
      address = word(adu, kFunctionAt + 5);
      count = word(adu, kFunctionAt + 7);
      break;
    default:
      return false;
  }
  return count > 0 && address <= last && address + count - 1 >= first;
}

}  // namespace modbus_frame
