/*
 * Decodes the auxiliary axis's query reply, reading each field only when the reply's parameter
 * bytes cover all of it.
 */
#include "svr/quillon/subProcess/data/aux_axis_status.h"

#include <cstring>

namespace {

template <typename T>
T field(const Packet& reply, int offset) {
  const int params = reply.paramBytes();
  T value{};
  // A 4-byte field at offset 4 needs at least 8 parameter bytes; with fewer it stays 0.
  if (params >= offset + static_cast<int>(sizeof value)) std::memcpy(&value, reply.params + offset, sizeof value);
  return value;
}

}  // namespace

AuxAxisStatus AuxAxisStatus::parse(const Packet& reply) {
  AuxAxisStatus s;
  s.code = field<std::uint16_t>(reply, 0);
  s.status = field<std::uint16_t>(reply, 2);
  if (field<std::uint32_t>(reply, 4) != 0) s.status |= kFaultBit;
  return s;
}
