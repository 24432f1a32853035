#include "modules/controller/console_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/common/util/write_all.h"

namespace zelor::brevan {

namespace {

constexpr int kPollMs = 100;
// A line without its end longer than this is written in pieces.
constexpr std::size_t kLongestLine = 64 * 1024;

using Clock = zelor::log::RepeatCollapser::Clock;

}  // namespace

ConsoleRelay::~ConsoleRelay() { Stop(); }

bool ConsoleRelay::Start(int consoleFd, int targetFd, std::string& error) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot create the console pipe: ") + std::strerror(errno);
    return false;
  }
  // The writing end keeps its non-blocking mode under the console's number.
  if (dup2(ends[1], consoleFd) < 0) {
    error = std::string("cannot make the pipe the console: ") + std::strerror(errno);
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  close(ends[1]);
  pipeFd_ = ends[0];
  targetFd_ = targetFd;
  stopping_.store(false);
  thread_ = std::thread([this] { run(); });
  return true;
}

void ConsoleRelay::Stop() {
  if (thread_.joinable()) {
    stopping_.store(true);
    thread_.join();
  }
  if (pipeFd_ != -1) close(pipeFd_);
  if (targetFd_ != -1) close(targetFd_);
  pipeFd_ = targetFd_ = -1;
}

void ConsoleRelay::writeOut(zelor::log::RepeatCollapser::Lines lines) {
  for (std::string& out : lines) {
    out.push_back('\n');
    // One write per line: a FIFO takes a short line whole or not at all.
    // When it is full, or there is no FIFO, the rest is lost.
    common::util::writeAll(targetFd_, out);
  }
}

void ConsoleRelay::writeLine(std::string_view line) { writeOut(repeats_.accept(line, Clock::now())); }

void ConsoleRelay::copy(const char* data, std::size_t size) {
  partial_.append(data, size);
  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    // The end of a line already written without it is no line of its own.
    const bool endOfWritten = continued_ && end == start;
    continued_ = false;
    if (!endOfWritten) writeLine(std::string_view(partial_).substr(start, end - start));
  }
  partial_.erase(0, start);
  if (partial_.size() > kLongestLine) {
    writeLine(partial_);
    partial_.clear();
    continued_ = true;
  }
}

void ConsoleRelay::idle(bool partialToo) {
  if (partialToo && !partial_.empty()) {
    writeLine(partial_);
    partial_.clear();
    continued_ = true;
  }
  writeOut(repeats_.flush(Clock::now()));
}

void ConsoleRelay::run() {
  char buffer[4096];
  for (;;) {
    // Once asked to stop, only what the pipe holds already is copied.
    const bool stopping = stopping_.load();
    pollfd pfd{pipeFd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, stopping ? 0 : kPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      idle(true);
      if (stopping) {
        writeOut(repeats_.drain(Clock::now()));
        return;
      }
      continue;
    }
    const ssize_t n = read(pipeFd_, buffer, sizeof buffer);
    if (n > 0) {
      copy(buffer, static_cast<std::size_t>(n));
      idle(false);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // No writer is left (or the pipe broke): what was held goes out.
      idle(true);
      writeOut(repeats_.drain(Clock::now()));
      return;
    }
  }
}

}  // namespace zelor::brevan
