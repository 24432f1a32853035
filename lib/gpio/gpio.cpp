/*
 * Drives GPIO lines through the kernel's sysfs files under /sys/class/gpio. gpio_export and
 * gpio_unexport write the line number to the shared control files. The other calls write or read
 * that line's direction, value and edge files. Each call opens, uses and closes its file, so no
 * state is kept between calls. The return value reflects only whether open succeeded.
 */
#include "lib/gpio/gpio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/log/line_log.h"

namespace {

constexpr const char* kSysfs = "/sys/class/gpio";
constexpr std::size_t kPathBytes = 64;

// For gpio 17 and "value" this builds "/sys/class/gpio/gpio17/value"; snprintf cuts anything past
// 64 bytes.
void linePath(char (&path)[kPathBytes], unsigned int gpio, const char* file) {
  std::snprintf(path, sizeof path, "%s/gpio%u/%s", kSysfs, gpio, file);
}

// Writes len bytes of text to path; 0, or open's negative result.
int writeFile(const char* path, const char* text, std::size_t len, int& error) {
  const int fd = open(path, O_WRONLY | O_TRUNC);
  if (fd < 0) {
    error = errno;
    return fd;
  }
  if (write(fd, text, len) < 0) error = errno;
  close(fd);
  return 0;
}

// Writes gpio's number to the sysfs control file name (export, unexport).
int writeNumber(const char* name, unsigned int gpio, int& error) {
  char path[kPathBytes];
  std::snprintf(path, sizeof path, "%s/%s", kSysfs, name);
  char text[16];
  // The decimal digits without a NUL: 17 becomes "17", with len 2.
  const int len = std::snprintf(text, sizeof text, "%u", gpio);
  return writeFile(path, text, static_cast<std::size_t>(len), error);
}

}  // namespace

extern "C" {

int gpio_export(unsigned int gpio) {
  int error = 0;
  const int fd = writeNumber("export", gpio, error);
  if (fd < 0) ZLOG_ERROR("gpio/export %s", std::strerror(error));
  return fd < 0 ? fd : 0;
}

int gpio_unexport(unsigned int gpio) {
  int error = 0;
  const int fd = writeNumber("unexport", gpio, error);
  if (fd < 0) ZLOG_ERROR("gpio/export io[%u] error:[%s]", gpio, std::strerror(error));
  return fd < 0 ? fd : 0;
}

int gpio_set_dir(unsigned int gpio, unsigned int out) {
  char path[kPathBytes];
  linePath(path, gpio, "direction");
  const char* text = out != 0 ? "out" : "in";
  int error = 0;
  const int fd = writeFile(path, text, std::strlen(text), error);
  if (fd < 0) ZLOG_ERROR("gpio/direction io[%u] error:[%s]", gpio, std::strerror(error));
  return fd < 0 ? fd : 0;
}

int gpio_set_value(unsigned int gpio, unsigned int value) {
  char path[kPathBytes];
  linePath(path, gpio, "value");
  int error = 0;
  const int fd = writeFile(path, value != 0 ? "1" : "0", 1, error);
  if (fd < 0) ZLOG_ERROR("gpio/set-value io[%u] error:[%s]", gpio, std::strerror(error));
  return fd < 0 ? fd : 0;
}

int gpio_get_value(unsigned int gpio, unsigned int* value) {
  char path[kPathBytes];
  linePath(path, gpio, "value");
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    ZLOG_ERROR("gpio/get-value io[%u] error:[%s]", gpio, std::strerror(errno));
    return fd;
  }
  char c = '0';
  // A read that returns no byte is taken as '0', so the line reports low.
  if (read(fd, &c, 1) != 1) c = '0';
  close(fd);
  // Any first byte other than '0' counts as 1; a null value pointer just skips storing it.
  if (value != nullptr) *value = c != '0' ? 1 : 0;
  return 0;
}

int gpio_set_edge(unsigned int gpio, const char* edge) {
  char path[kPathBytes];
  linePath(path, gpio, "edge");
  // A null edge writes "none".
  if (edge == nullptr) edge = "none";
  int error = 0;
  const int fd = writeFile(path, edge, std::strlen(edge) + 1, error);
  if (fd < 0) ZLOG_ERROR("gpio/set-edge io[%u] error:[%s]", gpio, std::strerror(error));
  return fd < 0 ? fd : 0;
}

int gpio_fd_open(unsigned int gpio) {
  char path[kPathBytes];
  linePath(path, gpio, "value");
  // The descriptor is returned to the caller, who must close it with gpio_fd_close.
  const int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) ZLOG_ERROR("gpio/fd_open io[%u] error:[%s]", gpio, std::strerror(errno));
  return fd;
}

int gpio_fd_close(int fd) { return close(fd); }
}
