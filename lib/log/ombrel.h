#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include <spdlog/logger.h>

#include "lib/log/held_line.h"
#include "lib/log/log_line.h"
#include "lib/log/msq_sink.h"

namespace spdlog {

// The process's sixteen log channels: logger i writes only to the sink of
// queue ftok("/root/", i).
class ombrel {
 public:
  static ombrel& Instance();

  // Logs one line on the channels chosen by sel:
  //   sel > 0            bit mask of channels 0..15, prefix "[func#line]"
  //   -16 <= sel <= -1   the single channel ~sel, prefix "[func#line] "
  //   otherwise          nothing
  // fmt uses the formatting library's brace syntax; level 0..5 is trace..critical.
  template <typename... Args>
  static void basicLog(int sel, int line, const char* func, int level, const char* fmt,
                       Args&&... args);

  std::array<std::shared_ptr<logger>, kLogChannelCount> loggers;
  std::array<std::shared_ptr<sinks::msq_sink>, kLogChannelCount> sinks;

 private:
  ombrel();
  ombrel(const ombrel&) = delete;
  ombrel& operator=(const ombrel&) = delete;

  template <typename... Args>
  void logOn(int channel, bool spaced, int line, const char* func, int level, const char* fmt,
             Args&&... args);
};

// Writes "[func#line]" (with a space after it when spaced) and fmt into out,
// cut to its size with the NUL; the length written.
std::size_t prefixedFormat(char* out, std::size_t size, bool spaced, const char* func, int line,
                           const char* fmt);

template <typename... Args>
void ombrel::basicLog(int sel, int line, const char* func, int level, const char* fmt,
                      Args&&... args) {
  // A line the thread held back comes before this one.
  HeldLine::release();
  if (level < 0 || level > 5) return;
  ombrel& self = Instance();
  if (sel > 0) {
    for (int ch = 0; ch < kLogChannelCount; ++ch) {
      if (sel & (1 << ch)) self.logOn(ch, false, line, func, level, fmt, args...);
    }
  } else if (sel >= -kLogChannelCount && sel <= -1) {
    self.logOn(~sel, true, line, func, level, fmt, std::forward<Args>(args)...);
  }
}

template <typename... Args>
void ombrel::logOn(int channel, bool spaced, int line, const char* func, int level, const char* fmt,
                   Args&&... args) {
  const std::shared_ptr<logger>& target = loggers[channel];
  const auto lineLevel = static_cast<level::level_enum>(level);
  if (!target || !target->should_log(lineLevel)) return;
  char format[200];
  const std::size_t length = prefixedFormat(format, sizeof format, spaced, func, line, fmt);
  // spdlog reports a bad format through its error handler; the caller goes on.
  target->log(lineLevel, fmt::runtime(std::string_view(format, length)),
              std::forward<Args>(args)...);
}

}  // namespace spdlog
