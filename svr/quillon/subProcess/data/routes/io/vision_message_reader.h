#pragma once

#include <cstddef>
#include <string>

// Reads the conveyor camera's "&"-ended text messages from a connected socket.
namespace vision_message {

inline constexpr char kEnd = '&';
// Waits for data in rounds of this length; a quiet round just waits again.
inline constexpr int kWaitMs = 3000;

enum class Status {
  kMessage,       // text holds the bytes before "&"
  kWaitError,     // waiting for data failed
  kReceiveError,  // the receive failed or the peer closed
  kTooLong,       // `limit` bytes came without "&"
  kIdle,          // nothing came for idleMs
};

// Reads one byte at a time up to and including "&" (nothing after it is
// taken from the socket). A message is at most limit - 1 bytes of text.
// With idleMs above 0, a wait of that long without a byte ends the read.
Status read(int fd, std::size_t limit, std::string& text, int idleMs = 0);

}  // namespace vision_message
