/*
 * Reads one "&"-ended message from a socket a byte at a time, polling before each recv.
 * waitReadable retries after quiet poll rounds and EINTR, and shortens the last round so an idle
 * deadline is kept; read maps its outcomes and recv's onto Status.
 */
#include "svr/quillon/subProcess/data/routes/io/vision_message_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace vision_message {

namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { kReady, kError, kIdle };

// Data (or the peer's close) is waiting, the wait failed, or the socket
// stayed quiet until `idleUntil` (when given).
Wait waitReadable(int fd, bool idleLimit, Clock::time_point idleUntil) {
  for (;;) {
    int slice = kWaitMs;
    if (idleLimit) {
      // Rounded up, so 0.4 ms left still waits 1 ms rather than reading as expired.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(idleUntil - Clock::now()).count();
      if (left <= 0) return Wait::kIdle;
      if (left < slice) slice = static_cast<int>(left);
    }
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, slice);
    if (n > 0) {
      // A hangup or error counts as ready so that recv reports it; POLLNVAL is a wait error.
      return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (p.revents & POLLNVAL) == 0 ? Wait::kReady
                                                                                            : Wait::kError;
    }
    if (n < 0 && errno != EINTR) return Wait::kError;
  }
}

}  // namespace

Status read(int fd, std::size_t limit, std::string& text, int idleMs) {
  text.clear();
  for (;;) {
    // The idle deadline restarts for each byte: idleMs bounds the gap between bytes, not the whole
    // message.
    const Wait ready = waitReadable(fd, idleMs > 0, Clock::now() + std::chrono::milliseconds(idleMs));
    if (ready == Wait::kIdle) return Status::kIdle;
    if (ready == Wait::kError) return Status::kWaitError;
    char byte = 0;
    const ssize_t n = recv(fd, &byte, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::kReceiveError;
    if (byte == kEnd) return Status::kMessage;
    // With limit 4, three bytes are kept and a fourth byte other than "&" gives kTooLong.
    if (text.size() + 1 >= limit) return Status::kTooLong;
    text.push_back(byte);
  }
}

}  // namespace vision_message
