// Builders of the device, sensor calibration and raw text commands.
#include <cstdio>
#include <cstring>

#include "lib/common/plugin/plugin_base.h"
#include "lib/log/line_log.h"

namespace {

// A char argument travels in the first byte of a 4-byte field.
struct CharField {
  // The three trailing bytes are zeroed, so the field never carries stack leftovers, and the
  // static_assert pins the struct at 4 bytes. Example: char -1 becomes the bytes 0xFF, 0, 0, 0.
  std::uint8_t bytes[4];
  explicit CharField(char c) : bytes{static_cast<std::uint8_t>(c), 0, 0, 0} {}
};
static_assert(sizeof(CharField) == 4);

}  // namespace

// strlen stops at the first zero, so the length excludes the terminator; an empty serial gives
// length 0. The queued flag is 0, which matches the Immediate row.
Packet* PluginBase::alloc_SetDeviceSN(const char* sn) {
  if (sn == nullptr) return refuseNull(__func__);
  return sendTextWithNul(cmd::SetDeviceSN, 0, sn, std::strlen(sn), __func__);
}

Packet* PluginBase::alloc_GetDeviceSN() { return send(cmd::GetDeviceSN); }

Packet* PluginBase::alloc_SetDeviceName(const char* name) {
  if (name == nullptr) return refuseNull(__func__);
  return sendTextWithNul(cmd::SetDeviceName, 0, name, std::strlen(name), __func__);
}

Packet* PluginBase::alloc_GetDeviceName() { return send(cmd::GetDeviceName); }
Packet* PluginBase::alloc_GetDeviceVersion() { return send(cmd::GetDeviceVersion); }

Packet* PluginBase::alloc_SetDeviceWithL(int withL) {
  // Only the low byte of withL travels: 0x1234 sends 0x34, 256 sends 0 and -1 sends 0xFF.
  const auto lowByte = static_cast<std::uint8_t>(withL & 0xFF);
  return sendValue(cmd::SetDeviceWithL, 0, lowByte);
}

Packet* PluginBase::alloc_GetDeviceWithL() { return send(cmd::GetDeviceWithL); }
Packet* PluginBase::alloc_GetDeviceTime() { return send(cmd::GetDeviceTime); }

Packet* PluginBase::alloc_SetAngleSensorStaticError(char rearArm, char frontArm) {
  const CharField rear(rearArm);
  const CharField front(frontArm);
  // The payload is two 4-byte fields, rear first and then front. Both live on this frame until
  // send returns.
  return send(cmd::SetAngleSensorStaticError, 0, {{&rear, sizeof rear}, {&front, sizeof front}});
}

Packet* PluginBase::alloc_GetAngleSensorStaticError() { return send(cmd::GetAngleSensorStaticError); }

Packet* PluginBase::alloc_SetAngleSensorCoef(float coef, char arm) {
  const CharField field(arm);
  // The float goes first, then the 4-byte arm field, so the payload is sizeof(float) plus 4 bytes.
  return send(cmd::SetAngleSensorCoef, 0, {{&coef, sizeof coef}, {&field, sizeof field}});
}

Packet* PluginBase::alloc_GetAngleSensorCoef() { return send(cmd::GetAngleSensorCoef); }

Packet* PluginBase::alloc_SetBaseDecoderStaticError(float error) {
  return sendValue(cmd::SetBaseDecoderStaticError, 0, error);
}

Packet* PluginBase::alloc_GetBaseDecoderStaticError() { return send(cmd::GetBaseDecoderStaticError); }

Packet* PluginBase::alloc_SetLRHandCalibrateValue(float value) {
  return sendValue(cmd::SetLRHandCalibrateValue, 0, value);
}

Packet* PluginBase::alloc_GetLRHandCalibrateValue() { return send(cmd::GetLRHandCalibrateValue); }

Packet* PluginBase::alloc_TCPIPRawCmdHandler(const char* text) {
  if (text == nullptr) return refuseNull(__func__);
  const std::size_t length = std::strlen(text);
  // A text of exactly kKernelParamBytes characters still passes, but a longer one is printed and
  // refused with nullptr. Only the characters are sent, not the terminating zero.
  if (length > kKernelParamBytes) {
    std::printf("api:%s\t len:%d\n", text, static_cast<int>(length));
    return nullptr;
  }
  Packet* packet = send(cmd::TCPIPRawCmdHandler, 0, {{text, length}});
  if (packet == nullptr) std::printf("##############alloc_TCPIPRawCmdHandler wrong!!!!!");
  return packet;
}
