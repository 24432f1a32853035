// Builders of the conveyor tracking and latch commands.
#include "lib/common/plugin/plugin_base.h"
#include "lib/log/line_log.h"

// The null check comes before the debug lines read from the conveyor. The first line logs the
// sizes of float and Conveyor and the first six conveyorFrame values; the second logs the camera
// fields. The row is Queueable, so isQueued sets the queued bit and the builder waits for queue
// room first.
Packet* PluginBase::alloc_SetConveyorParams(const Conveyor* conveyor, bool isQueued) {
  if (conveyor == nullptr) return refuseNull(__func__);
  const float* frame = conveyor->conveyorFrame;
  ZLOG_DEBUG("float size:%d, Conveyor SIZE %d, %f,%f,%f,%f,%f,%f", static_cast<int>(sizeof(float)),
             static_cast<int>(sizeof(Conveyor)), frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]);
  ZLOG_DEBUG("alloc_SetConveyorParams: camera0: [%d,%f,%u,%f,%d,%d,%u]\n", conveyor->cameraTriggerOutput,
             conveyor->triggerDistance, conveyor->cameraTriggerType, conveyor->cameraRepeatDistance,
             conveyor->dataUnitType, conveyor->imageHeight, conveyor->imageWidth);
  return sendRecord(cmd::SetConveyorParams, isQueued, conveyor, __func__);
}

// send gets the raw pointer, so null is refused here. {request, 2} hands it only the first two
// bytes of the struct. The row is a Read that is still Queueable, so a queued request may wait for
// room.
Packet* PluginBase::alloc_GetCnvObject(const stConveyorObj* request, bool isQueued) {
  if (request == nullptr) return refuseNull(__func__);
  // Only the conveyor number and the second argument travel.
  return send(cmd::GetCnvObject, isQueued, {{request, 2}});
}

Packet* PluginBase::alloc_SetCnvPointOffset(const stConvPointOffset* offset, bool isQueued) {
  return sendRecord(cmd::SetCnvPointOffset, isQueued, offset, __func__);
}

Packet* PluginBase::alloc_SetCnvTimeInterval(const unsigned short* interval, bool isQueued) {
  return sendRecord(cmd::SetCnvTimeInterval, isQueued, interval, __func__);
}

Packet* PluginBase::alloc_syncCnv(const unsigned char* conveyor, bool isQueued) {
  return sendRecord(cmd::syncCnv, isQueued, conveyor, __func__);
}

// An empty part list gives a packet with no parameters. The row is still Queueable, so isQueued
// decides the bit and the wait.
Packet* PluginBase::alloc_stopsyncCnv(bool isQueued) { return send(cmd::stopsyncCnv, isQueued, {}); }

Packet* PluginBase::alloc_SetCnvTracePoint(std::string text, bool isQueued) {
  ZLOG_DEBUG("alloc_SetCnvTracePoint: %s ", text.c_str());
  // text.size() counts any embedded zero bytes. The string parameter lives until the call returns,
  // so data() stays valid for the send.
  return sendTextWithNul(cmd::SetCnvTracePoint, isQueued, text.data(), text.size(), __func__);
}

Packet* PluginBase::alloc_GetEncoderValue(const unsigned char* channel, bool isQueued) {
  return sendRecord(cmd::GetEncoderValue, isQueued, channel, __func__);
}

// Only the command id goes out, through the one-argument send with an Immediate Read row.
Packet* PluginBase::alloc_GetLatchPose() { return send(cmd::GetLatchPose); }

Packet* PluginBase::alloc_latchEnable(unsigned char enable, bool isQueued) {
  return sendValue(cmd::latchEnable, isQueued, enable);
}

Packet* PluginBase::alloc_SetLatch(unsigned char type, bool isQueued) {
  return sendValue(cmd::SetLatch, isQueued, type);
}

Packet* PluginBase::alloc_SetLatchTemplate(const st_PoseTemplate_t* pose, bool isQueued) {
  return sendRecord(cmd::SetLatchTemplate, isQueued, pose, __func__);
}
