#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Frames of the HTTP command channel: [length BE16][command id BE16][parameters].
namespace http_cmd {

// At most this many bytes of a frame (length field included) are taken.
inline constexpr std::size_t kMaxTaken = 518;
inline constexpr std::size_t kHeaderBytes = 4;

struct Command {
  std::uint16_t id = 0;
  const std::uint8_t* params = nullptr;
  std::uint16_t length = 0;
};

// A frame of `received` bytes as the channel gave it (length field
// included). The parameters point into the frame; they end where the length
// field, the bytes received or kMaxTaken end, whichever comes first. False
// when the frame holds no command id.
bool parse(const std::uint8_t* frame, std::size_t received, Command& out);

// The parameters as space-separated lowercase hex, for the log.
std::string paramText(const Command& command);

}  // namespace http_cmd
