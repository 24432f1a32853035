#include "algs/src/common/command/fixed3_text.h"

#include <charconv>
#include <cstring>

namespace {

constexpr char kConversion[] = "%1.3f";
constexpr std::size_t kConversionSize = sizeof kConversion - 1;
// The longest fixed text of a double with three decimals: 309 digits, sign,
// point and decimals.
constexpr std::size_t kValueChars = 320;

}  // namespace

bool Fixed3Text(char* out, std::size_t size, const char* format, const double* values, int count) {
  if (out == nullptr || size == 0 || format == nullptr) return false;
  std::size_t written = 0;
  int used = 0;
  // Appends while there is room; the rest is cut as printf cuts it.
  const auto put = [&](const char* text, std::size_t n) {
    const std::size_t room = size - 1 - written;
    const std::size_t take = n < room ? n : room;
    std::memcpy(out + written, text, take);
    written += take;
  };
  // The conversions are checked before anything is written.
  for (const char* p = std::strchr(format, '%'); p != nullptr; p = std::strchr(p + kConversionSize, '%')) {
    if (std::strncmp(p, kConversion, kConversionSize) != 0 || ++used > count) return false;
  }
  const char* p = format;
  for (int i = 0;; ++i) {
    const char* next = std::strchr(p, '%');
    if (next == nullptr) {
      put(p, std::strlen(p));
      break;
    }
    put(p, static_cast<std::size_t>(next - p));
    char value[kValueChars];
    const std::to_chars_result r = std::to_chars(value, value + sizeof value, values[i], std::chars_format::fixed, 3);
    put(value, static_cast<std::size_t>(r.ptr - value));
    p = next + kConversionSize;
  }
  out[written] = '\0';
  return true;
}
