/*
 * Writes a log through a raw descriptor. Open and rotate both go through openFile, which refuses
 * anything but a regular file and takes the byte count from the file's present size. Line and
 * Flush pass text through the repeat collapser. Each line it lets out is stamped with the wall
 * clock and appended, rotating first once the count has reached the limit. Once Open has failed,
 * or the descriptor is gone, Line and Flush do nothing.
 */
#include "sim/plc_host/rotating_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zelor::sim {

std::string timeOfDayPrefix(std::chrono::system_clock::time_point at) {
  const auto sinceEpoch = at.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  // The remainder after flooring to whole seconds; e.g. 12.345 s since the epoch gives 345.
  const int millis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count());
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  localtime_r(&whole, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec, millis);
  return text;
}

bool RotatingLogFile::Open(const std::string& path, off_t maxBytes, std::string& error) {
  Close();
  path_ = path;
  maxBytes_ = maxBytes;
  if (!openFile(error)) {
    // Clearing the path makes IsOpen false after a failed open.
    path_.clear();
    return false;
  }
  return true;
}

void RotatingLogFile::Close() {
  if (fd_ != -1) {
    // A count the collapser still holds is written before the descriptor closes.
    for (const std::string& out : repeats_.drain(Clock::now())) writeStamped(out);
    close(fd_);
  }
  fd_ = -1;
  path_.clear();
}

bool RotatingLogFile::openFile(std::string& error) {
  // O_NOFOLLOW refuses a symbolic link at the path; O_NONBLOCK keeps the open from waiting on a
  // FIFO, which the fstat check then rejects.
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd_ == -1) {
    error = "cannot open the log file " + path_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "the log file " + path_ + " is not a regular file";
    close(fd_);
    fd_ = -1;
    return false;
  }
  // An existing file's bytes count toward the limit, so a large file reopened rotates at its first
  // write.
  written_ = st.st_size;
  return true;
}

void RotatingLogFile::rotate() {
  close(fd_);
  fd_ = -1;
  const std::string previous = path_ + ".1";
  // When the rename fails the file is removed instead, so the reopened file still starts empty.
  if (std::rename(path_.c_str(), previous.c_str()) != 0) {
    std::fprintf(stderr, "plc host: cannot rotate %s: %s\n", path_.c_str(), std::strerror(errno));
    unlink(path_.c_str());
  }
  std::string error;
  // On failure fd_ stays -1 while path_ is kept, so IsOpen stays true and later lines are dropped.
  if (!openFile(error)) std::fprintf(stderr, "plc host: %s\n", error.c_str());
}

void RotatingLogFile::write(const char* data, std::size_t size) {
  // The check comes before the write, so a file can pass the limit by one line; with a limit of
  // 100 and 98 written, a 10-byte line makes 108 and the next line rotates.
  if (fd_ != -1 && written_ >= maxBytes_) rotate();
  if (fd_ == -1) return;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero or failed write, EAGAIN on the non-blocking descriptor included, drops the rest of
    // the line.
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
    written_ += n;
  }
}

void RotatingLogFile::writeStamped(std::string_view line) {
  std::string out = timeOfDayPrefix(wallClock_());
  out.append(line);
  out.push_back('\n');
  write(out.data(), out.size());
}

void RotatingLogFile::Line(std::string_view line, Clock::time_point now) {
  if (fd_ == -1) return;
  for (const std::string& out : repeats_.accept(line, now)) writeStamped(out);
}

void RotatingLogFile::Flush(Clock::time_point now) {
  if (fd_ == -1) return;
  for (const std::string& out : repeats_.flush(now)) writeStamped(out);
}

}  // namespace zelor::sim
