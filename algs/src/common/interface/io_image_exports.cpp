#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/interface/vantrel_interface.h"
#include "common/kernel/kernel_state.h"

namespace {

// The data server writes and reads the images byte by byte through their
// pointers, outside the kernel-call lock: every byte crosses with one
// relaxed atomic access on this side too.
void copyIn(std::uint8_t* image, const void* from, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(from);
  for (std::size_t i = 0; i < size; ++i)
    std::atomic_ref<std::uint8_t>(image[i]).store(bytes[i], std::memory_order_relaxed);
}

void copyOut(void* to, std::uint8_t* image, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(to);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = std::atomic_ref<std::uint8_t>(image[i]).load(std::memory_order_relaxed);
}

}  // namespace

static_assert(kModbusFirstByte + kModbusPoints == kDigitalImageSize);
static_assert(kPhysicalPoints == 16 * sizeof(std::uint32_t));

// Bytes 64-99 of either image are exchanged by no export.

void vantrel_update_di(const std::uint32_t in[16]) { copyIn(gPhyDIs, in, kPhysicalPoints); }

void vantrel_get_di(std::uint32_t out[16]) { copyOut(out, gPhyDIs, kPhysicalPoints); }

void vantrel_update_do(std::uint32_t out[16]) { copyOut(out, gPhyDOs, kPhysicalPoints); }

void vantrel_update_modbusdi(const std::uint8_t in[900]) { copyIn(gPhyDIs + kModbusFirstByte, in, kModbusPoints); }

void vantrel_update_modbusdo(std::uint8_t out[900]) { copyOut(out, gPhyDOs + kModbusFirstByte, kModbusPoints); }

void vantrel_get_di_ptr(void** out) { *out = gPhyDIs; }

void vantrel_get_do_ptr(void** out) { *out = gPhyDOs; }
