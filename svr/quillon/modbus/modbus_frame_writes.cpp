/*
 * Parses Modbus frames for writes. writesCoil takes a coil's value from a request PDU with
 * function 05 or 0F. writesHoldingRegisters tells whether a TCP ADU with function 06, 10, 16 or 17
 * touches holding registers first..last. applyHoldingWrites copies such a write into an image
 * indexed from first, rechecking size for each function before reading data.
 */
#include "svr/quillon/modbus/modbus_frame_writes.h"

namespace modbus_frame {

namespace {

// Byte 7 of a Modbus TCP ADU is the function code, following the 7-byte MBAP header.
constexpr std::size_t kFunctionAt = 7;
constexpr std::uint8_t kWriteSingle = 0x06;
constexpr std::uint8_t kWriteMultiple = 0x10;
constexpr std::uint8_t kMaskWrite = 0x16;
constexpr std::uint8_t kReadWriteMultiple = 0x17;

int word(const std::uint8_t* adu, std::size_t at) { return adu[at] << 8 | adu[at + 1]; }

}  // namespace

bool writesCoil(const std::uint8_t* pdu, std::size_t size, int coil, int& value) {
  constexpr std::uint8_t kWriteCoil = 0x05;
  constexpr std::uint8_t kWriteCoils = 0x0F;
  constexpr int kCoilOn = 0xFF00;
  if (pdu == nullptr || size < 5 || coil < 0) return false;
  const int address = word(pdu, 1);
  if (pdu[0] == kWriteCoil) {
    const int written = word(pdu, 3);
    if (address != coil || (written != kCoilOn && written != 0)) return false;
    value = written == kCoilOn ? 1 : 0;
    return true;
  }
  if (pdu[0] != kWriteCoils || size < 6) return false;
  const int count = word(pdu, 3);
  const std::size_t bytes = pdu[5];
  // The check bytes * 8 >= count keeps every addressed bit inside the checked data. For example,
  // count 10 needs at least 2 bytes, and coil address + 9 reads bit 1 of pdu[7].
  if (count <= 0 || bytes * 8 < static_cast<std::size_t>(count) || size < 6 + bytes) return false;
  if (coil < address || coil >= address + count) return false;
  const int bit = coil - address;
  value = (pdu[6 + bit / 8] >> (bit % 8)) & 1;
  return true;
}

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
      // Function 17 carries its read range first, at bytes 8 to 11, and the write address and
      // count follow at 12 and 14.
      address = word(adu, kFunctionAt + 5);
      count = word(adu, kFunctionAt + 7);
      break;
    default:
      return false;
  }
  // This is an overlap test on inclusive ranges: address 5 with count 3 covers 5..7, which meets
  // first 7 and last 9.
  return count > 0 && address <= last && address + count - 1 >= first;
}

void applyHoldingWrites(const std::uint8_t* adu, std::size_t size, int first, int last, std::uint16_t* image) {
  if (!writesHoldingRegisters(adu, size, first, last) || image == nullptr) return;
  const auto put = [&](int address, std::uint16_t value) {
    if (address >= first && address <= last) image[address - first] = value;
  };
  switch (adu[kFunctionAt]) {
    case kWriteSingle:
      if (size < kFunctionAt + 5) return;
      put(word(adu, kFunctionAt + 1), static_cast<std::uint16_t>(word(adu, kFunctionAt + 3)));
      return;
    case kMaskWrite: {
      if (size < kFunctionAt + 7) return;
      const int address = word(adu, kFunctionAt + 1);
      if (address < first || address > last) return;
      const int andMask = word(adu, kFunctionAt + 3);
      const int orMask = word(adu, kFunctionAt + 5);
      const int current = image[address - first];
      // Checking the address before reading current keeps the image index in range. For example,
      // current 0x0F with and-mask 0xF0 and or-mask 0x03 gives 0x03.
      put(address, static_cast<std::uint16_t>((current & andMask) | (orMask & ~andMask)));
      return;
    }
    case kWriteMultiple:
    case kReadWriteMultiple: {
      const bool multiple = adu[kFunctionAt] == kWriteMultiple;
      const std::size_t at = kFunctionAt + (multiple ? 1 : 5);
      const int address = word(adu, at);
      const int count = word(adu, at + 2);
      // The data starts after the address, the count and one byte-count byte. A frame too short
      // for count words writes nothing, and put skips any register outside first..last.
      const std::size_t data = at + 5;
      if (size < data + 2 * static_cast<std::size_t>(count)) return;
      for (int i = 0; i < count; ++i) put(address + i, static_cast<std::uint16_t>(word(adu, data + 2 * i)));
      return;
    }
    default:
      return;
  }
}

}  // namespace modbus_frame
