#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "lib/log/repeat_collapser.h"

namespace zelor::sim {

// "HH:MM:SS.mmm " (local time of day, milliseconds) for the time given.
std::string timeOfDayPrefix(std::chrono::system_clock::time_point at);

// One log file written line by line: each line is prefixed with the time of
// day it is written, identical consecutive lines are written once, then
// counted ("last message repeated N times", at most once a second while they
// go on), and at `maxBytes` the file is renamed to "<file>.1" (replacing an
// older one) and started afresh. Only a regular file is written; a link in
// the file's place is refused.
class RotatingLogFile {
 public:
  using Clock = zelor::log::RepeatCollapser::Clock;
  using WallClock = std::chrono::system_clock::time_point (*)();

  RotatingLogFile() = default;
  ~RotatingLogFile() { Close(); }
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  // Appends to the file (created when missing). False with a message on failure.
  bool Open(const std::string& path, off_t maxBytes, std::string& error);
  bool IsOpen() const { return !path_.empty(); }
  // Writes any count held back, then closes.
  void Close();

  // One line without its end.
  void Line(std::string_view line, Clock::time_point now);
  // The count due once a second has passed (copies that stopped).
  void Flush(Clock::time_point now);

  // For tests: where the time stamps come from.
  void SetWallClock(WallClock clock) { wallClock_ = clock; }

 private:
  bool openFile(std::string& error);
  void writeStamped(std::string_view line);
  void write(const char* data, std::size_t size);
  void rotate();

  std::string path_;
  off_t maxBytes_ = 0;
  off_t written_ = 0;
  int fd_ = -1;
  zelor::log::RepeatCollapser repeats_;
  WallClock wallClock_ = &std::chrono::system_clock::now;
};

}  // namespace zelor::sim
