// The data sub-process's side of the io routes' needs (io_needs.h).
#include <cstring>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"

ConveyorTrace* DataSubProcess::conveyorTrace() const { return conveyorTrace_; }

bool DataSubProcess::sensorListening() const { return sensorListening_.load() != 0; }

void DataSubProcess::setSensorListening(bool on) { sensorListening_ = on ? 1 : 0; }

// The reply's first sizeof(float) parameter bytes are the value; no reply, or a shorter reply,
// gives 0.0.
float DataSubProcess::getEncoderValue(std::uint8_t index) {
  Packet* reply = alloc_GetEncoderValue(&index, false);
  if (reply == nullptr) {
    DATA_LOG(kError, "alloc_GetEncoderValue error");
    return 0.0f;
  }
  float value = 0.0f;
  if (reply->paramBytes() >= static_cast<int>(sizeof value)) {
    std::memcpy(&value, reply->params, sizeof value);
  }
  // The reply is freed on every path once the call returned one.
  freePluginPacket(reply);
  return value;
}

int DataSubProcess::getDILevel(int index) {
  tagIODIEx request{};
  request.index = static_cast<std::uint8_t>(index);
  request.count = 1;
  Packet* reply = alloc_GetIODIEx(&request);
  if (reply == nullptr) return -1;
  const int params = reply->paramBytes();
  // The level is bit 0 of parameter byte 2; a reply with fewer than three parameter bytes gives
  // -1, as no reply does.
  const int level = params >= 3 ? (reply->params[2] & 1) : -1;
  freePluginPacket(reply);
  return level;
}

int DataSubProcess::sendPointToAlgs(const char* text) {
  DATA_LOG(kInfo, "sendPointToAlgs: {}", text != nullptr ? text : "");
  kernel_images::sendVisionData(text);
  // Returns 1 on every call, whatever sendVisionData does.
  return 1;
}
