// Builders of the pose, frame and point-conversion commands.
#include "lib/common/plugin/plugin_base.h"

Packet* PluginBase::alloc_ResetPose(char manual, float rearArmAngle, float frontArmAngle) {
  // manual is narrowed to one byte. The payload is that byte, then the rear and front angles: 1 +
  // 2 * sizeof(float) bytes, sent unqueued.
  const auto flag = static_cast<std::uint8_t>(manual);
  return send(cmd::ResetPose, 0,
              {{&flag, sizeof flag}, {&rearArmAngle, sizeof rearArmAngle}, {&frontArmAngle, sizeof frontArmAngle}});
}

// tagGetPoseInput travels by value through sendValue, unqueued.
Packet* PluginBase::alloc_GetPose(tagGetPoseInput input) { return sendValue(cmd::GetPose, 0, input); }
Packet* PluginBase::alloc_GetKinematics() { return send(cmd::GetKinematics); }
// GetAlarmsState and ClearAllAlarmsState both use the AlarmsState id with no payload. The Read row
// fetches the alarms and the Write row clears them.
Packet* PluginBase::alloc_GetAlarmsState() { return send(cmd::GetAlarmsState); }
Packet* PluginBase::alloc_ClearAllAlarmsState() { return send(cmd::ClearAllAlarmsState); }

// The pointer to one flag byte goes to sendRecord. The ECP rows are Queueable, so isQueued decides
// both the bit and the wait.
Packet* PluginBase::alloc_EcpSwitch(const unsigned char* on, bool isQueued) {
  return sendRecord(cmd::EcpSwitch, isQueued, on, __func__);
}

Packet* PluginBase::alloc_EcpSet(const tagCoordParams* frame, bool isQueued) {
  return sendRecord(cmd::EcpSet, isQueued, frame, __func__);
}

Packet* PluginBase::alloc_GetUserParams() { return send(cmd::GetUserParams); }

Packet* PluginBase::alloc_SetUserCoordParams(const tagCoordParamsFull* frame, bool isQueued) {
  return sendRecord(cmd::SetUserCoordParams, isQueued, frame, __func__);
}

Packet* PluginBase::alloc_SetToolCoordParams(const tagCoordParamsFull* frame, bool isQueued) {
  return sendRecord(cmd::SetToolCoordParams, isQueued, frame, __func__);
}

Packet* PluginBase::alloc_GetUserCoordParams() { return send(cmd::GetUserCoordParams); }
Packet* PluginBase::alloc_GetToolCoordParams() { return send(cmd::GetToolCoordParams); }
Packet* PluginBase::alloc_GetJointAngle() { return send(cmd::GetJointAngle); }

// Forward and inverse calculation both send a KinematicsPose with flag 0 on Immediate Read rows;
// only the id differs.
Packet* PluginBase::alloc_GetPointForwardCal(const KinematicsPose* pose) {
  return sendRecord(cmd::GetPointForwardCal, 0, pose, __func__);
}

Packet* PluginBase::alloc_GetPointInverseCal(const KinematicsPose* pose) {
  return sendRecord(cmd::GetPointInverseCal, 0, pose, __func__);
}

Packet* PluginBase::alloc_setUserMatrixCalcParams(const CorrectParams_t* params, bool isQueued) {
  return sendRecord(cmd::setUserMatrixCalcParams, isQueued, params, __func__);
}
