/*
 * Splits a command-channel frame into its id and a view of its parameters, and renders the
 * parameters as hex for the log.
 */
#include "svr/quillon/subProcess/data/http/http_cmd_frame.h"

#include <algorithm>

namespace http_cmd {

bool parse(const std::uint8_t* frame, std::size_t received, Command& out) {
  if (frame == nullptr || received < kHeaderBytes) return false;
  const std::size_t declared = (static_cast<std::size_t>(frame[0]) << 8) | frame[1];
  // For example, declared 10 with 100 bytes received gives whole 12 and 8 parameter bytes.
  // Declared 0 gives whole 2, which is shorter than the header, so the result is false.
  const std::size_t whole = std::min({declared + 2, received, kMaxTaken});
  if (whole < kHeaderBytes) return false;
  out.id = static_cast<std::uint16_t>((frame[2] << 8) | frame[3]);
  out.params = frame + kHeaderBytes;
  out.length = static_cast<std::uint16_t>(whole - kHeaderBytes);
  return true;
}

std::string paramText(const Command& command) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint16_t i = 0; i < command.length; ++i) {
    if (i > 0) text += ' ';
    text += digits[command.params[i] >> 4];
    text += digits[command.params[i] & 15];
  }
  return text;
}

}  // namespace http_cmd
