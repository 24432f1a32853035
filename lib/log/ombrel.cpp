#include "lib/log/ombrel.h"

#include <charconv>
#include <cstring>
#include <string>

namespace spdlog {

namespace {
constexpr int kBarePatternChannels[] = {12, 13, 6, 1, 2, 3, 4};
constexpr int kStampedChannel = 7;
}  // namespace

std::size_t prefixedFormat(char* out, std::size_t size, bool spaced, const char* func, int line,
                           const char* fmt) {
  if (size == 0) return 0;
  // Room for the text; the last byte is the NUL.
  char* const end = out + size - 1;
  char* at = out;
  const auto put = [&](const char* text, std::size_t n) {
    const std::size_t room = static_cast<std::size_t>(end - at);
    const std::size_t taken = n < room ? n : room;
    std::memcpy(at, text, taken);
    at += taken;
  };
  const auto putText = [&](const char* text) {
    if (text != nullptr) put(text, std::strlen(text));
  };
  put("[", 1);
  putText(func);
  put("#", 1);
  char digits[16];
  const std::to_chars_result number = std::to_chars(digits, digits + sizeof digits, line);
  put(digits, static_cast<std::size_t>(number.ptr - digits));
  put(spaced ? "] " : "]", spaced ? 2 : 1);
  putText(fmt);
  *at = '\0';
  return static_cast<std::size_t>(at - out);
}

// Never destroyed: threads that run until the process ends (the packet
// exchange, the status outputs) log while exit runs the static destructors.
// The sinks buffer nothing, so no line is lost by skipping the destructor.
ombrel& ombrel::Instance() {
  static ombrel* const instance = new ombrel();
  return *instance;
}

ombrel::ombrel() {
  for (int ch = 0; ch < kLogChannelCount; ++ch) {
    sinks[ch] = std::make_shared<sinks::msq_sink>(ch);
    loggers[ch] = std::make_shared<logger>(std::to_string(ch), sinks[ch]);
  }
  for (int ch : kBarePatternChannels) loggers[ch]->set_pattern("%v");
  loggers[kStampedChannel]->set_pattern("[%Y-%m-%d %H:%M:%S.%e] %v");
}

}  // namespace spdlog
