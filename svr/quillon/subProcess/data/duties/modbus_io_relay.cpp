/*
 * Turns a channel-14 frame into the kernel's input image: the big-endian length field, the bytes
 * actually received after it and the image size each cap the copy, and the rest of the image is
 * zeroed.
 */
#include "svr/quillon/subProcess/data/duties/modbus_io_relay.h"

#include <algorithm>
#include <cstring>

namespace modbus_io_relay {

bool inputImage(const std::uint8_t* frame, std::size_t received, std::uint8_t (&image)[kImageBytes]) {
  if (frame == nullptr || received < 2) return false;
  const std::size_t declared = (static_cast<std::size_t>(frame[0]) << 8) | frame[1];
  const std::size_t payload = std::min({declared, received - 2, kImageBytes});
  std::memset(image, 0, kImageBytes);
  std::memcpy(image, frame + 2, payload);
  return true;
}

}  // namespace modbus_io_relay
