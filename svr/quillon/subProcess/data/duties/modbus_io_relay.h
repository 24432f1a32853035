#pragma once

#include <cstddef>
#include <cstdint>

// The remote Modbus IO relay between the control program and the kernel:
// channel 14 brings [n BE16][n input bytes] (100 per remote slave, at most
// ten slaves); channel 13 takes [0][the kernel's 900 output bytes][100 zero
// bytes].
namespace modbus_io_relay {

inline constexpr unsigned char kInputChannel = 14;
inline constexpr unsigned char kOutputChannel = 13;
inline constexpr std::size_t kImageBytes = 900;
inline constexpr std::size_t kRelayBytes = 1001;
// The longest frame channel 14 carries, length field included.
inline constexpr std::size_t kMaxFrameBytes = 1002;

// The kernel's input image from a channel-14 frame of `received` bytes
// (length field included): the first kImageBytes bytes of its payload, the
// rest 0. False, image untouched, when there is no frame.
bool inputImage(const std::uint8_t* frame, std::size_t received, std::uint8_t (&image)[kImageBytes]);

}  // namespace modbus_io_relay
