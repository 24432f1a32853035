#include "lib/log/line_log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>

zelor::log::LineLogTarget dlog;

namespace zelor::log {

void setLineLogTarget(int fd, int mode) {
  dlog.fd = fd;
  dlog.mode = mode;
}

namespace {

// "[tag|func@file,line] text\n" into buf, cut at its size with the line end
// kept; the length written.
std::size_t formatLine(char (&buf)[kLineLogBufferSize], const char* tag, const char* func, const char* file, int line,
                       const char* fmt, va_list ap) {
  std::memset(buf, 0, sizeof buf);
  int used = std::snprintf(buf, sizeof buf, "[%s|%s@%s,%d] ", tag, func, file, line);
  if (used >= 0 && used < static_cast<int>(sizeof buf)) {
    int body = std::vsnprintf(buf + used, sizeof buf - used, fmt, ap);
    if (body > 0) used += body;
    if (used < static_cast<int>(sizeof buf) - 1) buf[used] = '\n';
  }
  return std::strlen(buf);
}

void printLine(const char* tag, const char* func, const char* file, int line, const char* fmt, va_list ap) {
  flockfile(stdout);
  std::fprintf(stdout, "[%s|%s@%s,%d] ", tag, func, file, line);
  std::vfprintf(stdout, fmt, ap);
  std::fputc('\n', stdout);
  funlockfile(stdout);
}

}  // namespace

void lineLog(const char* tag, const char* func, const char* file, int line, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (dlog.mode != kLineLogDescriptorMode) {
    printLine(tag, func, file, line, fmt, ap);
    va_end(ap);
    return;
  }
  // Each call formats into its own buffer so concurrent lines never mix.
  char buf[kLineLogBufferSize];
  const std::size_t n = formatLine(buf, tag, func, file, line, fmt, ap);
  va_end(ap);
  (void)!write(dlog.fd, buf, n);
}

void LineBatch::add(const char* tag, const char* func, const char* file, int line, const char* fmt, ...) {
  static_assert(kLineLogBufferSize <= PIPE_BUF, "a whole line fits one batch");
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  char buf[kLineLogBufferSize];
  const std::size_t n = formatLine(buf, tag, func, file, line, fmt, ap);
  va_end(ap);
  // Standard output takes a line of any length whole: one longer than the
  // buffer is printed alone, in its place among the others.
  if (dlog.mode != kLineLogDescriptorMode && (n == 0 || buf[n - 1] != '\n')) {
    flush();
    printLine(tag, func, file, line, fmt, again);
    va_end(again);
    return;
  }
  va_end(again);
  // A line cut at the buffer's size still ends the line in the batch.
  if (n > 0) buf[n - 1] = '\n';
  if (used_ + n > sizeof buffer_) flush();
  std::memcpy(buffer_ + used_, buf, n);
  used_ += n;
}

void LineBatch::flush() {
  if (used_ == 0) return;
  if (dlog.mode == kLineLogDescriptorMode) {
    (void)!write(dlog.fd, buffer_, used_);
  } else {
    // One write for the lot, after what the stream holds, whatever its buffer.
    flockfile(stdout);
    std::fflush(stdout);
    (void)!write(fileno(stdout), buffer_, used_);
    funlockfile(stdout);
  }
  used_ = 0;
}

}  // namespace zelor::log
