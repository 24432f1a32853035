#pragma once

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// printf-style line log: "[LEVEL|function@source,line] text\n", to standard
// output, or to the log descriptor when the program switched to mode 2.

namespace zelor::log {

inline constexpr int kLineLogDescriptorMode = 2;
inline constexpr int kLineLogBufferSize = 1000;

struct LineLogTarget {
  int fd = -1;
  int reserved = 0;
  int mode = 0;
};

// Sends later lines of this program to fd (mode 2); mode 0 returns to stdout.
void setLineLogTarget(int fd, int mode);

void lineLog(const char* tag, const char* func, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// Lines gathered and written together to the log descriptor: one write per
// PIPE_BUF bytes of whole lines, so that the reader wakes once for many and
// no other writer's line lands inside one of them; to standard output, in
// one write where the stream's buffer is smaller. Not shared between threads.
class LineBatch {
 public:
  LineBatch() = default;
  ~LineBatch() { flush(); }
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;

  void add(const char* tag, const char* func, const char* file, int line, const char* fmt, ...)
      __attribute__((format(printf, 6, 7)));
  void flush();

 private:
  char buffer_[PIPE_BUF];
  std::size_t used_ = 0;
};

}  // namespace zelor::log

extern zelor::log::LineLogTarget dlog;

#define ZLOG_LINE(tag, fmt, ...) \
  ::zelor::log::lineLog(tag, __func__, __FILE__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define ZLOG_TRACE(fmt, ...) ZLOG_LINE("TRACE", fmt __VA_OPT__(, ) __VA_ARGS__)
#define ZLOG_DEBUG(fmt, ...) ZLOG_LINE("DEBUG", fmt __VA_OPT__(, ) __VA_ARGS__)
#define ZLOG_WARN(fmt, ...) ZLOG_LINE("WARNI", fmt __VA_OPT__(, ) __VA_ARGS__)
#define ZLOG_ERROR(fmt, ...) ZLOG_LINE("ERROR", fmt __VA_OPT__(, ) __VA_ARGS__)
#define ZLOG_CRTCL(fmt, ...) ZLOG_LINE("CRTCL", fmt __VA_OPT__(, ) __VA_ARGS__)
