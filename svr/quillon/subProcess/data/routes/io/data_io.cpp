// The data sub-process's side of the io routes' needs (io_needs.h).
#include <cstring>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

ConveyorTrace* DataSubProcess::conveyorTrace() const { return conveyorTrace_; }

bool DataSubProcess::sensorListening() const { return sensorListening_.load() != 0; }

void DataSubProcess::setSensorListening(bool on) { sensorListening_ = on ? 1 : 0; }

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
  freePluginPacket(reply);
  return value;
}
