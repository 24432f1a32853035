#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

#include "sim/plc_host/rotating_log_file.h"

namespace zelor::sim {

// Copies everything written into a FIFO (the data server's standard output)
// into a log file, each line behind the time of day it was copied. With a
// kernel file, the motion kernel's lines go there instead (those naming an
// alarm or an error into both; line_route.h). Each file rotates on its own:
// at its bound it is renamed to "<file>.1" (replacing an older one) and
// started afresh, so a repeated line cannot fill the disk. Identical
// consecutive lines are written once, then counted ("last message repeated N
// times", at most once a second while they go on).
class FifoLogCopy {
 public:
  static constexpr off_t kDefaultMaxBytes = 32 * 1024 * 1024;

  struct Target {
    std::string path;  // empty: none
    off_t maxBytes = kDefaultMaxBytes;
  };

  FifoLogCopy() = default;
  ~FifoLogCopy();
  FifoLogCopy(const FifoLogCopy&) = delete;
  FifoLogCopy& operator=(const FifoLogCopy&) = delete;

  // Creates the FIFO when missing, opens both ends' reading side and the log
  // file, and starts copying. False with a message on failure.
  bool Start(const std::string& fifo, const Target& log, const Target& kernelLog, std::string& error);
  bool Start(const std::string& fifo, const std::string& logFile, off_t maxBytes, std::string& error) {
    return Start(fifo, Target{logFile, maxBytes}, Target{}, error);
  }
  // Copies what the FIFO still holds, then ends the copy.
  void Stop();
  // Before Start: the data server's own lines that say a client came or went
  // are also written to fd, "[quillon] " in front (the run's terminal). The
  // copy takes the descriptor and closes it when it ends.
  void EchoClientLines(int fd) { echoFd_ = fd; }

 private:
  void run();
  // Splits what arrived into lines and writes them through the collapser;
  // `idle` also writes a partial line and a count that is due.
  void copy(const char* data, std::size_t size);
  void idle(bool partialToo);
  void writeLine(std::string_view line);

  std::string partial_;
  RotatingLogFile log_;
  RotatingLogFile kernelLog_;
  int fifoFd_ = -1;
  int echoFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace zelor::sim
