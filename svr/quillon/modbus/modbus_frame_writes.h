#pragma once

#include <cstddef>
#include <cstdint>

namespace modbus_frame {

// Whether a whole Modbus TCP request (MBAP header with the unit id, function
// code, data) writes a holding register in [first, last]: write single,
// write multiple, mask write and read/write multiple. A request too short for
// its function writes nothing.
bool writesHoldingRegisters(const std::uint8_t* adu, std::size_t size, int first, int last);

}  // namespace modbus_frame
