#pragma once

#include <cstdint>
#include <string>

// Version words of the host's record as the pendant shows them.
namespace version_words {

// A 16-bit servo version half: low byte b0, high byte b1 as
// "b0>>4.b0&15.b1>>4.b1&15".
std::string servoText(std::uint16_t half);
// The I/O board's word h: its four low nibbles from the top down.
std::string ioBoardText(std::uint32_t word);

}  // namespace version_words
