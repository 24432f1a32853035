/*
 * Formats bytes as lowercase two-digit hex pairs separated by single spaces: {0x0a, 0xff} gives
 * "0a ff", and a zero count gives an empty string.
 */
#include "modules/exchange/hex_dump.h"

namespace interface {

std::string hexDump(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace interface
