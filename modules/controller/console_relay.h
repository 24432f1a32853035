#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "lib/log/repeat_collapser.h"

namespace zelor::brevan {

// The program's console on its way into the FIFO. Standard output becomes
// the writing end of a pipe that never makes a writer wait; a thread copies
// the pipe into the FIFO line by line, identical consecutive lines once, then
// "last message repeated N times" (at most once a second while they go on).
// The FIFO is written without waiting too: a line that does not fit is lost.
// A line whose end is late (the console's one-byte buffer holds back the last
// byte until the next output) goes out after a short pause all the same.
class ConsoleRelay {
 public:
  ConsoleRelay() = default;
  ~ConsoleRelay();
  ConsoleRelay(const ConsoleRelay&) = delete;
  ConsoleRelay& operator=(const ConsoleRelay&) = delete;

  // Makes `consoleFd` the pipe's writing end and starts copying into
  // `targetFd`, which the relay then owns. The console keeps `targetFd` on
  // failure: false with a message.
  bool Start(int consoleFd, int targetFd, std::string& error);
  // Copies what the console holds now, with the counts held back, then ends.
  void Stop();

 private:
  void run();
  void copy(const char* data, std::size_t size);
  void idle(bool partialToo);
  void writeLine(std::string_view line);
  void writeOut(zelor::log::RepeatCollapser::Lines lines);

  std::string partial_;
  // A line went out before its end came (a writer that holds back its last
  // byte, or a pause mid-line): the end that follows is no new line.
  bool continued_ = false;
  zelor::log::RepeatCollapser repeats_;
  int pipeFd_ = -1;
  int targetFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace zelor::brevan
