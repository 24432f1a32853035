#pragma once

#include <cstddef>
#include <cstdint>

namespace modbus_frame {

// Whether a whole Modbus TCP request (MBAP header with the unit id, function
// code, data) writes a holding register in [first, last]: write single,
// write multiple, mask write and read/write multiple. A request too short for
// its function writes nothing.
bool writesHoldingRegisters(const std::uint8_t* adu, std::size_t size, int first, int last);

// What such a request leaves in the registers [first, last]: image holds
// their values before it (last - first + 1 words) and gets the values it
// writes; registers outside the request keep theirs. A request too short for
// its function, or whose data is shorter than its count, changes nothing.
void applyHoldingWrites(const std::uint8_t* adu, std::size_t size, int first, int last, std::uint16_t* image);

// Whether a request's PDU (function code first) writes the coil: write
// single coil or write multiple coils; value gets what it writes there (0
// or 1). A PDU too short for its function, or whose data is shorter than
// its count, writes nothing.
bool writesCoil(const std::uint8_t* pdu, std::size_t size, int coil, int& value);

}  // namespace modbus_frame
