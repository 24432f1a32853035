#include "lib/log/ombrel.h"

#include <string>

#include "lib/log/bounded_text.h"

namespace spdlog {

namespace {
constexpr int kBarePatternChannels[] = {12, 13, 6, 1, 2, 3, 4};
constexpr int kStampedChannel = 7;
}  // namespace

std::size_t prefixedFormat(char* out, std::size_t size, bool spaced, const char* func, int line,
                           const char* fmt) {
  if (size == 0) return 0;
  // Room for the text; the last byte is the NUL.
  zelor::log::BoundedText text(out, size - 1);
  text.put("[", 1);
  text.put(func, "");
  text.put("#", 1);
  text.put(line);
  text.put(spaced ? "] " : "]", spaced ? 2 : 1);
  text.put(fmt, "");
  out[text.size()] = '\0';
  return text.size();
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
