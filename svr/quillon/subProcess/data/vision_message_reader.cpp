/*
 * Reads one message from a socket a byte at a time, polling before each byte, until the end byte
 * kEnd, which is not stored.
 */
#include "subProcess/data/vision_message_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace vision_message {

namespace {

// True when data (or the peer's close) is waiting; false on an error.
bool waitReadable(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, kWaitMs);
    if (n > 0) return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (p.revents & POLLNVAL) == 0;
    // A poll timeout or EINTR just polls again, so the wait has no overall limit.
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

Status read(int fd, std::size_t limit, std::string& text) {
  text.clear();
  for (;;) {
    if (!waitReadable(fd)) return Status::kWaitError;
    char byte = 0;
    const ssize_t n = recv(fd, &byte, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::kReceiveError;
    if (byte == kEnd) return Status::kMessage;
    // The text stays below limit: with limit 4, three bytes fit and a fourth gives kTooLong.
    if (text.size() + 1 >= limit) return Status::kTooLong;
    text.push_back(byte);
  }
}

}  // namespace vision_message
