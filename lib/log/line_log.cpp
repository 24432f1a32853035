#include "log/line_log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "log/line_log_repeats.h"
#include "log/repeat_collapser.h"

zelor::log::LineLogTarget dlog;

namespace zelor::log {

namespace {

void writeDue(RepeatCollapser::Lines& due);

// One collapser for the program's line log, whichever target it writes to.
std::mutex gRepeatMutex;
RepeatCollapser gRepeats;

void writeOut(const char* text, std::size_t size) {
  if (dlog.mode != kLineLogDescriptorMode) {
    std::fwrite(text, 1, size, stdout);
    return;
  }
  (void)!write(dlog.fd, text, size);
}

// Writes one formatted line (`text` ends with its line end, or is cut)
// through the collapser: what it gives back goes out, each line with its end.
void emit(const char* text, std::size_t size) {
  // A count still held back when the program ends is written then.
  static const bool drainAtExit = (std::atexit([] { drainRepeatedLines(); }), true);
  (void)drainAtExit;
  std::size_t body = size;
  const bool ended = body > 0 && text[body - 1] == '\n';
  if (ended) --body;
  std::lock_guard<std::mutex> lock(gRepeatMutex);
  const bool toStdout = dlog.mode != kLineLogDescriptorMode;
  if (toStdout) flockfile(stdout);
  RepeatCollapser::Lines out = gRepeats.accept(std::string_view(text, body), RepeatCollapser::Clock::now());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A line cut at the buffer's size goes out as cut, without a line end.
    if (ended || i + 1 < out.size() || out[i] != std::string_view(text, body)) out[i].push_back('\n');
    writeOut(out[i].data(), out[i].size());
  }
  if (toStdout) funlockfile(stdout);
}

}  // namespace

void setLineLogTarget(int fd, int mode) {
  std::lock_guard<std::mutex> lock(gRepeatMutex);
  // What the old target was owed goes there first.
  RepeatCollapser::Lines due = gRepeats.drain(RepeatCollapser::Clock::now());
  writeDue(due);
  dlog.fd = fd;
  dlog.mode = mode;
  gRepeats = RepeatCollapser();
}

namespace {

// Writes lines the collapser gave back; under gRepeatMutex.
void writeDue(RepeatCollapser::Lines& due) {
  if (due.empty()) return;
  const bool toStdout = dlog.mode != kLineLogDescriptorMode;
  if (toStdout) flockfile(stdout);
  for (std::string& line : due) {
    line.push_back('\n');
    writeOut(line.data(), line.size());
  }
  if (toStdout) {
    std::fflush(stdout);
    funlockfile(stdout);
  }
}

}  // namespace

void flushRepeatedLines() {
  std::lock_guard<std::mutex> lock(gRepeatMutex);
  RepeatCollapser::Lines due = gRepeats.flush(RepeatCollapser::Clock::now());
  writeDue(due);
}

void drainRepeatedLines() {
  std::lock_guard<std::mutex> lock(gRepeatMutex);
  RepeatCollapser::Lines due = gRepeats.drain(RepeatCollapser::Clock::now());
  writeDue(due);
}

void lineLog(const char* tag, const char* func, const char* file, int line, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (dlog.mode != kLineLogDescriptorMode) {
    // Standard output keeps the whole line, however long.
    std::string text(256, '\0');
    va_list again;
    va_copy(again, ap);
    int head = std::snprintf(text.data(), text.size(), "[%s|%s@%s,%d] ", tag, func, file, line);
    if (head < 0) head = 0;
    if (static_cast<std::size_t>(head) >= text.size()) {
      text.resize(static_cast<std::size_t>(head) + 1);
      std::snprintf(text.data(), text.size(), "[%s|%s@%s,%d] ", tag, func, file, line);
    }
    text.resize(static_cast<std::size_t>(head));
    char small[512];
    const int body = std::vsnprintf(small, sizeof small, fmt, ap);
    if (body >= static_cast<int>(sizeof small)) {
      std::string big(static_cast<std::size_t>(body) + 1, '\0');
      std::vsnprintf(big.data(), big.size(), fmt, again);
      text.append(big.data(), static_cast<std::size_t>(body));
    } else if (body > 0) {
      text.append(small, static_cast<std::size_t>(body));
    }
    va_end(again);
    va_end(ap);
    text.push_back('\n');
    emit(text.data(), text.size());
    return;
  }

  // Each call formats into its own buffer so concurrent lines never mix; the
  // line is cut at the buffer's size, line end included.
  char buf[kLineLogBufferSize];
  std::memset(buf, 0, sizeof buf);
  int used = std::snprintf(buf, sizeof buf, "[%s|%s@%s,%d] ", tag, func, file, line);
  if (used >= 0 && used < static_cast<int>(sizeof buf)) {
    int body = std::vsnprintf(buf + used, sizeof buf - used, fmt, ap);
    if (body > 0) used += body;
    if (used < static_cast<int>(sizeof buf) - 1) buf[used] = '\n';
  }
  va_end(ap);
  emit(buf, std::strlen(buf));
}

}  // namespace zelor::log
