/*
 * Both writeAll and sendAll run putAll's loop, which moves past each partial write, retries a call
 * interrupted by a signal, and stops at the first other failure or zero-byte write; only the
 * single call differs: write(2), or send(2) with MSG_NOSIGNAL.
 */
#include "lib/common/util/write_all.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zelor::common::util {

namespace {

// put(p, n) is one write(2)-like call.
template <typename Put>
bool putAll(const void* data, std::size_t size, Put put) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = put(p, size);
    if (n < 0 && errno == EINTR) continue;
    // A call that takes nothing would repeat forever, so a return of 0 counts as a failure.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
  return putAll(data, size, [fd](const char* p, std::size_t n) { return write(fd, p, n); });
}

bool sendAll(int fd, const void* data, std::size_t size) {
  return putAll(data, size, [fd](const char* p, std::size_t n) { return send(fd, p, n, MSG_NOSIGNAL); });
}

}  // namespace zelor::common::util
