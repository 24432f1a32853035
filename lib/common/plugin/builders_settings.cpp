// Builders of the homing, teaching, arm, speed, end-effector, jog, inch and
// motion parameter commands.
#include <cstdio>

#include "lib/common/plugin/plugin_base.h"
#include "lib/log/line_log.h"

// The HOME, JOG, PTP, CP, ARC and end-effector setters here use Queueable rows: isQueued sets the
// queued bit and the builder waits for queue room first. Their getters use Immediate rows and
// never wait.
Packet* PluginBase::alloc_SetHOMEParams(const tagHOMEParams* params, int isQueued) {
  return sendRecord(cmd::SetHOMEParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetHOMEParams() { return send(cmd::GetHOMEParams); }

// SetHOMECmd is also Queueable, so with isQueued set it waits for queue room before the command
// goes.
Packet* PluginBase::alloc_SetHOMECmd(const unsigned char* mode, int isQueued) {
  return sendRecord(cmd::SetHOMECmd, isQueued, mode, __func__);
}

// There is no isQueued parameter: the builder passes 0, and its row is Immediate anyway. The char
// is sent by value through sendValue.
Packet* PluginBase::alloc_SetHHTTrigMode(char mode) { return sendValue(cmd::SetHHTTrigMode, 0, mode); }
Packet* PluginBase::alloc_GetHHTTrigMode() { return send(cmd::GetHHTTrigMode); }

Packet* PluginBase::alloc_SetHHTTrigOutputEnabled(char isEnabled) {
  // The char is promoted to int for %d, so a negative value prints as negative.
  std::printf("[%s], isEnbled is %d\n", __func__, isEnabled);
  return sendValue(cmd::SetHHTTrigOutputEnabled, 0, isEnabled);
}

Packet* PluginBase::alloc_GetHHTTrigOutputEnabled() { return send(cmd::GetHHTTrigOutputEnabled); }
Packet* PluginBase::alloc_GetHHTTrigOutput() { return send(cmd::GetHHTTrigOutput); }

// This one is unqueued too, with an Immediate row; as a char, the value has only one byte's range.
Packet* PluginBase::alloc_SetControlType(char type) {
  ZLOG_DEBUG(" >>>>>>> [%s], write %d >>>>>>>", __func__, type);
  return sendValue(cmd::SetControlType, 0, type);
}

// Drag-teach set and get both use Immediate rows and take no isQueued.
Packet* PluginBase::alloc_SetDragTeachEnabled(char enabled) {
  return sendValue(cmd::SetDragTeachEnabled, 0, enabled);
}

Packet* PluginBase::alloc_GetDragTeachEnabled() { return send(cmd::GetDragTeachEnabled); }

// This setter takes isQueued and uses a Queueable row, while GetArmOrientation below is Immediate.
Packet* PluginBase::alloc_SetArmOrientation(char orientation, int isQueued) {
  return sendValue(cmd::SetArmOrientation, isQueued, orientation);
}

Packet* PluginBase::alloc_GetArmOrientation() { return send(cmd::GetArmOrientation); }

Packet* PluginBase::alloc_SetTransitionCmd(unsigned char transition, bool isQueued) {
  return sendValue(cmd::SetTransitionCmd, isQueued, transition);
}

Packet* PluginBase::alloc_GetTransitionCmd() { return send(cmd::GetTransitionCmd); }

// ratio is an unsigned char, so it spans 0 to 255; nothing here bounds it further.
Packet* PluginBase::alloc_SetSpeedFactorParams(unsigned char ratio, bool isQueued) {
  return sendValue(cmd::SetSpeedFactorParams, isQueued, ratio);
}

Packet* PluginBase::alloc_GetSpeedFactorParams() { return send(cmd::GetSpeedFactorParams); }

// This has the same 0 to 255 range as the speed factor and is passed on unchecked.
Packet* PluginBase::alloc_SetManualSpeedParams(unsigned char ratio, bool isQueued) {
  return sendValue(cmd::SetManualSpeedParams, isQueued, ratio);
}

Packet* PluginBase::alloc_GetManualSpeedParams() { return send(cmd::GetManualSpeedParams); }

Packet* PluginBase::alloc_SetEndEffectorParams(const tagEndEffectorParams* params, int isQueued) {
  return sendRecord(cmd::SetEndEffectorParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetEndEffectorParams() { return send(cmd::GetEndEffectorParams); }

// The payload is two one-byte parts, enable first: enable 1 and on 0 send the bytes 1 then 0. Both
// parts point at the parameters, which live until send returns.
Packet* PluginBase::alloc_SetEndEffectorLaser(char enable, char on, int isQueued) {
  return send(cmd::SetEndEffectorLaser, isQueued, {{&enable, 1}, {&on, 1}});
}

Packet* PluginBase::alloc_GetEndEffectorLaser() { return send(cmd::GetEndEffectorLaser); }

// This uses the same two-byte layout: enable, then suck.
Packet* PluginBase::alloc_SetEndEffectorSuctionCup(char enable, char suck, int isQueued) {
  return send(cmd::SetEndEffectorSuctionCup, isQueued, {{&enable, 1}, {&suck, 1}});
}

Packet* PluginBase::alloc_GetEndEffectorSuctionCup() { return send(cmd::GetEndEffectorSuctionCup); }

// This uses the same two-byte layout: enable, then grip.
Packet* PluginBase::alloc_SetEndEffectorGripper(char enable, char grip, int isQueued) {
  return send(cmd::SetEndEffectorGripper, isQueued, {{&enable, 1}, {&grip, 1}});
}

Packet* PluginBase::alloc_GetEndEffectorGripper() { return send(cmd::GetEndEffectorGripper); }

// The joint, coordinate and common jog parameters each pair a Queueable set with an Immediate get
// on the same id.
Packet* PluginBase::alloc_SetJOGJointParams(const tagJOGJointParams* params, int isQueued) {
  return sendRecord(cmd::SetJOGJointParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetJOGJointParams() { return send(cmd::GetJOGJointParams); }

Packet* PluginBase::alloc_SetJOGCoordinateParams(const tagJOGCoordinateParams* params, int isQueued) {
  return sendRecord(cmd::SetJOGCoordinateParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetJOGCoordinateParams() { return send(cmd::GetJOGCoordinateParams); }

Packet* PluginBase::alloc_SetJOGCommonParams(const tagJOGCommonParams* params, int isQueued) {
  return sendRecord(cmd::SetJOGCommonParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetJOGCommonParams() { return send(cmd::GetJOGCommonParams); }

// The slide-rail jog parameters have no command: both builders send nothing.
Packet* PluginBase::alloc_SetJOGLParams(const tagJOGLParams*, bool) { return nullptr; }
Packet* PluginBase::alloc_GetJOGLParams() { return nullptr; }

// The jog command itself is Queueable too, so with isQueued set it waits for queue room.
Packet* PluginBase::alloc_SetJOGCmd(const tagJOGCmd* jog, int isQueued) {
  return sendRecord(cmd::SetJOGCmd, isQueued, jog, __func__);
}

// Inch parameters have a set builder only, and its row is Queueable.
Packet* PluginBase::alloc_SetINCHParams(const tagINCHParams* params, bool isQueued) {
  return sendRecord(cmd::SetINCHParams, isQueued, params, __func__);
}

// Each PTP parameter setter shares its id with the getter below it; only the direction and the
// queue policy differ.
Packet* PluginBase::alloc_SetPTPJointParams(const tagPTPJointParams* params, int isQueued) {
  return sendRecord(cmd::SetPTPJointParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetPTPJointParams() { return send(cmd::GetPTPJointParams); }

Packet* PluginBase::alloc_SetPTPCoordinateParams(const tagPTPCoordinateParams* params, int isQueued) {
  return sendRecord(cmd::SetPTPCoordinateParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetPTPCoordinateParams() { return send(cmd::GetPTPCoordinateParams); }

Packet* PluginBase::alloc_SetPTPJumpParams(const tagPTPJumpParams* params, int isQueued) {
  return sendRecord(cmd::SetPTPJumpParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetPTPJumpParams() { return send(cmd::GetPTPJumpParams); }

// Jump2 and the L parameters take a bool isQueued, where most setters here take int.
Packet* PluginBase::alloc_SetPTPJump2Params(const tagPTPJump2Params* params, bool isQueued) {
  return sendRecord(cmd::SetPTPJump2Params, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetPTPJump2Params() { return send(cmd::GetPTPJump2Params); }

Packet* PluginBase::alloc_SetPTPCommonParams(const tagPTPCommonParams* params, int isQueued) {
  return sendRecord(cmd::SetPTPCommonParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetPTPCommonParams() { return send(cmd::GetPTPCommonParams); }

// Unlike the slide-rail jog parameters above, the PTPL parameters have rows and send normally.
Packet* PluginBase::alloc_SetPTPLParams(const tagPTPLParams* params, bool isQueued) {
  return sendRecord(cmd::SetPTPLParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetPTPLParams() { return send(cmd::GetPTPLParams); }

// The CP and ARC parameter setters follow the same pattern: a Queueable set and an Immediate get
// on one id.
Packet* PluginBase::alloc_SetCPParams(const tagCPParams* params, int isQueued) {
  return sendRecord(cmd::SetCPParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetCPParams() { return send(cmd::GetCPParams); }

Packet* PluginBase::alloc_SetARCParams(const tagARCParams* params, int isQueued) {
  return sendRecord(cmd::SetARCParams, isQueued, params, __func__);
}

Packet* PluginBase::alloc_GetARCParams() { return send(cmd::GetARCParams); }
