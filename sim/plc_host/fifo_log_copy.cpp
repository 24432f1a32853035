/*
 * Starts one thread that reads the FIFO in chunks of up to 4096 bytes, cuts them into lines and
 * hands each line to the main log file and, when it is open, the kernel file, echoing client lines
 * to an optional descriptor. An unfinished line waits in partial_ until its newline arrives, the
 * FIFO stays quiet for one 100 ms poll, or the copy stops. Each chunk and each quiet poll also let
 * both files flush what is due. Stop sets stopping_, lets the thread drain what is left, then
 * closes the descriptors and files.
 */
#include "sim/plc_host/fifo_log_copy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "sim/plc_host/line_route.h"
#include "sim/run_filter/client_lines.h"

namespace zelor::sim {

namespace {

constexpr int kPollMs = 100;

}  // namespace

FifoLogCopy::~FifoLogCopy() { Stop(); }

bool FifoLogCopy::Start(const std::string& fifo, const Target& log, const Target& kernelLog, std::string& error) {
  // An existing path is accepted here and then checked to be a FIFO, so a plain file of that name
  // makes Start fail.
  if (mkfifo(fifo.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot create the FIFO " + fifo + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (stat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    error = fifo + " is not a FIFO";
    return false;
  }
  // A bound of 0 or less falls back to the 32 MiB default.
  const auto bound = [](off_t maxBytes) { return maxBytes > 0 ? maxBytes : kDefaultMaxBytes; };
  if (!log_.Open(log.path, bound(log.maxBytes), error)) return false;
  if (!kernelLog.path.empty() && !kernelLog_.Open(kernelLog.path, bound(kernelLog.maxBytes), error)) {
    log_.Close();
    return false;
  }
  // Read and write: the FIFO never reports its end while no writer holds it.
  fifoFd_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifoFd_ == -1) {
    error = "cannot open the FIFO " + fifo + ": " + std::strerror(errno);
    log_.Close();
    kernelLog_.Close();
    return false;
  }
  stopping_.store(false);
  thread_ = std::thread([this] { run(); });
  return true;
}

void FifoLogCopy::Stop() {
  if (thread_.joinable()) {
    stopping_.store(true);
    thread_.join();
  }
  if (fifoFd_ != -1) close(fifoFd_);
  fifoFd_ = -1;
  if (echoFd_ != -1) close(echoFd_);
  echoFd_ = -1;
  // Counts still held back belong to the files too.
  log_.Close();
  kernelLog_.Close();
}

void FifoLogCopy::writeLine(std::string_view line) {
  const auto now = RotatingLogFile::Clock::now();
  // Without a kernel file every line goes to the main log; a route that is neither main nor kernel
  // writes both files.
  const LineRoute route = kernelLog_.IsOpen() ? routeLine(line) : LineRoute::kMain;
  if (route != LineRoute::kMain) kernelLog_.Line(line, now);
  if (route != LineRoute::kKernel) log_.Line(line, now);
  if (echoFd_ != -1 && route == LineRoute::kMain && MarksClient(line)) {
    std::string echo = "[quillon] ";
    echo.append(line);
    echo += '\n';
    // A terminal that does not take it loses the copy, never the file's line.
    [[maybe_unused]] const ssize_t written = write(echoFd_, echo.data(), echo.size());
  }
}

void FifoLogCopy::copy(const char* data, std::size_t size) {
  partial_.append(data, size);
  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    writeLine(std::string_view(partial_).substr(start, end - start));
  }
  // Only the complete lines are removed; the unfinished tail stays for the next chunk.
  partial_.erase(0, start);
  // A line longer than the read buffer many times over is written in pieces.
  if (partial_.size() > 64 * 1024) {
    writeLine(partial_);
    partial_.clear();
  }
}

void FifoLogCopy::idle(bool partialToo) {
  if (partialToo && !partial_.empty()) {
    writeLine(partial_);
    partial_.clear();
  }
  const auto now = RotatingLogFile::Clock::now();
  log_.Flush(now);
  kernelLog_.Flush(now);
}

void FifoLogCopy::run() {
  char buffer[4096];
  for (;;) {
    // Once asked to stop, only what is already in the FIFO is copied.
    const bool stopping = stopping_.load();
    pollfd pfd{fifoFd_, POLLIN, 0};
    // While stopping, poll does not wait, so the first empty poll ends the thread once the
    // remaining data is copied.
    const int ready = poll(&pfd, 1, stopping ? 0 : kPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // A quiet FIFO also writes a held partial line, so a last line without a newline is not kept
      // back forever.
      idle(true);
      if (stopping) return;
      continue;
    }
    const ssize_t n = read(fifoFd_, buffer, sizeof buffer);
    if (n > 0) {
      copy(buffer, static_cast<std::size_t>(n));
      // false keeps a line that is still arriving in the next chunk from being cut.
      idle(false);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      std::fprintf(stderr, "plc host: reading the FIFO failed: %s\n", std::strerror(errno));
      return;
    }
  }
}

}  // namespace zelor::sim
