#include "algs/src/control/command/fixed3_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kConversion[] = "%1.3f";
constexpr std::size_t kConversionSize = sizeof kConversion - 1;
// The longest fixed text of a double with three decimals: 309 digits, sign,
// point and decimals.
constexpr std::size_t kValueChars = 320;

// Values below this in magnitude are written from their scaled integer:
// v * 1000 is then off the exact product by far less than the margin below.
constexpr double kFastLimit = 1e9;
// A scaled value this close to a half may round either way on the exact
// value: written by to_chars instead.
constexpr double kTieMargin = 1e-3;

// The "%1.3f" text of `value`; its end.
char* putFixed3(char* out, char* end, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < kFastLimit)) return std::to_chars(out, end, value, std::chars_format::fixed, 3).ptr;
  const double scaled = magnitude * 1000.0;
  const double below = std::floor(scaled);
  if (std::fabs(scaled - below - 0.5) < kTieMargin) {
    return std::to_chars(out, end, value, std::chars_format::fixed, 3).ptr;
  }
  const auto thousandths = static_cast<std::uint64_t>(scaled - below < 0.5 ? below : below + 1.0);
  char* p = out;
  if (std::signbit(value)) *p++ = '-';
  p = std::to_chars(p, end, thousandths / 1000).ptr;
  const auto decimals = static_cast<unsigned>(thousandths % 1000);
  p[0] = '.';
  p[1] = static_cast<char>('0' + decimals / 100);
  p[2] = static_cast<char>('0' + decimals / 10 % 10);
  p[3] = static_cast<char>('0' + decimals % 10);
  return p + 4;
}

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
    const char* end = putFixed3(value, value + sizeof value, values[i]);
    put(value, static_cast<std::size_t>(end - value));
    p = next + kConversionSize;
  }
  out[written] = '\0';
  return true;
}
