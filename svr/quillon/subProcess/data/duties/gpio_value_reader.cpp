/*
 * Reads one GPIO level from the file at path_. The descriptor stays open between reads and is
 * closed after any failure, so the next read reopens it. fail sets firstFailure only on the first
 * failure of a run, so callers can log once until a read succeeds again.
 */
#include "svr/quillon/subProcess/data/duties/gpio_value_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

GpioValueReader::~GpioValueReader() {
  if (fd_ >= 0) close(fd_);
}

GpioValueReader::Sample GpioValueReader::fail(std::string error) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  Sample s;
  s.firstFailure = !failing_;
  s.error = std::move(error);
  failing_ = true;
  return s;
}

GpioValueReader::Sample GpioValueReader::read() {
  if (fd_ < 0) {
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return fail("cannot open " + path_ + ": " + std::strerror(errno));
  }
  char c = 0;
  // pread at offset 0 reads the first character again without seeking.
  const ssize_t n = pread(fd_, &c, 1, 0);
  if (n < 0) return fail("cannot read " + path_ + ": " + std::strerror(errno));
  if (n == 0) return fail(path_ + " holds no value");
  failing_ = false;
  Sample s;
  // Any character other than '1' reads as low.
  s.level = c == '1' ? Level::kHigh : Level::kLow;
  return s;
}
