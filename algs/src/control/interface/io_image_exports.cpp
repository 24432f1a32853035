/*
 * Copies the host's digital I/O into and out of the kernel's input and output images. The 64
 * physical points occupy bytes 0-63, and the 900 Modbus points start at byte 100 and end exactly
 * at the image's size.
 */
#include <cstdint>

#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/control/interface/io_image_copy.h"
#include "algs/src/control/interface/vantrel_interface.h"

using io_image::copyIn;
using io_image::copyOut;

static_assert(kModbusFirstByte + kModbusPoints == kDigitalImageSize);
static_assert(kPhysicalPoints == 16 * sizeof(std::uint32_t));

// Bytes 64-99 of either image are exchanged by no export.

void vantrel_update_di(const std::uint32_t in[16]) { copyIn(gPhyDIs, in, kPhysicalPoints); }

void vantrel_get_di(std::uint32_t out[16]) { copyOut(out, gPhyDIs, kPhysicalPoints); }

void vantrel_update_do(std::uint32_t out[16]) { copyOut(out, gPhyDOs, kPhysicalPoints); }

void vantrel_update_modbusdi(const std::uint8_t in[900]) { copyIn(gPhyDIs + kModbusFirstByte, in, kModbusPoints); }

void vantrel_update_modbusdo(std::uint8_t out[900]) { copyOut(out, gPhyDOs + kModbusFirstByte, kModbusPoints); }

// The pointer exports hand out whole images for the host's own byte access.
void vantrel_get_di_ptr(void** out) { *out = gPhyDIs; }

void vantrel_get_do_ptr(void** out) { *out = gPhyDOs; }
