/*
 * Defines one constexpr CommandSpec per PluginBase builder. Each names the CommandId sent, whether
 * the command reads or writes, and how its queued bit and queue wait are chosen. Builders pass a
 * row such as cmd::SetPTPCmd to send, sendRecord or sendValue together with their parameters. Many
 * rows share an id and differ only in direction, so the get and the set of one parameter reach the
 * same kernel command. Because the rows are inline constexpr, each is a single object across
 * translation units, with no initialisation at run time.
 */
#pragma once

#include <cstdint>

#include "lib/common/protocol/command_ids.h"

// What each builder of PluginBase writes besides its parameters: the command
// id, the write bit, where the queued bit comes from and whether the builder
// first waits for room in the kernel's command queue. One row per builder, in
// the order of PluginBase's declarations.

enum class CmdDir : std::uint8_t { Read, Write };

// Each row carries one of these. For example, SetExterAxisCmd with isQueued 1 is queued without
// waiting, while GetArmOrientation always goes unqueued and at once.
enum class CmdQueue : std::uint8_t {
  Immediate,        // queued bit always 0, no wait
  Queueable,        // queued bit from isQueued, waits for queue room first
  QueueableNoWait,  // queued bit from isQueued, never waits
};

// Rows are brace-initialised in the order id, dir, queue. dir and queue are scoped enums with no
// implicit conversions, so a row whose fields are out of order fails to compile instead of mixing
// them up.
struct CommandSpec {
  CommandId id;
  CmdDir dir;
  CmdQueue queue;
};

namespace cmd {

using enum CmdDir;
using enum CmdQueue;
using Id = CommandId;

// Queued execution.
inline constexpr CommandSpec GetQueuedCmdCurrentIndex{Id::QueuedCmdCurrentIndex, Read, Immediate};
// Every queue-control row is Immediate, so stopping, clearing or querying the queue never waits
// for room in that same queue.
inline constexpr CommandSpec SetQueuedCmdStartExec{Id::QueuedCmdStartExec, Write, Immediate};
inline constexpr CommandSpec SetQueuedCmdStopExec{Id::QueuedCmdStopExec, Write, Immediate};
inline constexpr CommandSpec SetQueuedCmdForceStopExec{Id::QueuedCmdForceStopExec, Write, Immediate};
inline constexpr CommandSpec SetQueuedCmdHardStopExec{Id::QueuedCmdHardStopClearExec, Write, Immediate};
inline constexpr CommandSpec SetQueuedCmdClear{Id::QueuedCmdClear, Write, Immediate};
inline constexpr CommandSpec SetQueuedCmdStopClear{Id::QueuedCmdStopClearExec, Write, Immediate};
inline constexpr CommandSpec GetQueuedCmdLeftSpace{Id::QueuedCmdLeftSpace, Read, Immediate};

// Device.
inline constexpr CommandSpec SetDeviceSN{Id::DeviceSN, Write, Immediate};
// Get and set of the serial number share DeviceSN; only dir tells the kernel which way the data
// goes.
inline constexpr CommandSpec GetDeviceSN{Id::DeviceSN, Read, Immediate};
inline constexpr CommandSpec SetDeviceName{Id::DeviceName, Write, Immediate};
inline constexpr CommandSpec GetDeviceName{Id::DeviceName, Read, Immediate};
inline constexpr CommandSpec GetDeviceVersion{Id::DeviceVersion, Read, Immediate};
inline constexpr CommandSpec SetDeviceWithL{Id::DeviceWithL, Read, Immediate};
inline constexpr CommandSpec GetDeviceWithL{Id::DeviceWithL, Read, Immediate};
inline constexpr CommandSpec GetDeviceTime{Id::DeviceTime, Read, Immediate};

// Pose.
inline constexpr CommandSpec ResetPose{Id::ResetPose, Write, Immediate};
// The pose reads and ResetPose are all Immediate, so none of them takes a queued bit from its
// builder.
inline constexpr CommandSpec GetPose{Id::GetPose, Read, Immediate};
inline constexpr CommandSpec GetKinematics{Id::Kinematics, Read, Immediate};

// Conveyor tracking.
inline constexpr CommandSpec SetConveyorParams{Id::SetConveyorParams, Write, Queueable};
// Every conveyor row is Queueable, reads included: GetCnvObject and GetEncoderValue carry isQueued
// and may wait for queue room.
inline constexpr CommandSpec GetCnvObject{Id::GetCnvObject, Read, Queueable};
inline constexpr CommandSpec SetCnvPointOffset{Id::SetCnvPointOffset, Write, Queueable};
inline constexpr CommandSpec SetCnvTimeInterval{Id::SetCnvTimeCompensation, Write, Queueable};
inline constexpr CommandSpec syncCnv{Id::SynCnv, Write, Queueable};
inline constexpr CommandSpec stopsyncCnv{Id::StopSynCnv, Write, Queueable};
inline constexpr CommandSpec SetCnvTracePoint{Id::CnvTracePoint, Write, Queueable};
inline constexpr CommandSpec GetEncoderValue{Id::GetEncoder, Read, Queueable};

// Alarms and external control point.
inline constexpr CommandSpec GetAlarmsState{Id::AlarmsState, Read, Immediate};
// This row shares AlarmsState with GetAlarmsState: Read fetches the alarms and Write clears them.
inline constexpr CommandSpec ClearAllAlarmsState{Id::AlarmsState, Write, Immediate};
// The ECP rows are Queueable, unlike the Immediate alarm rows above.
inline constexpr CommandSpec EcpSwitch{Id::ECPSwitch, Write, Queueable};
inline constexpr CommandSpec EcpSet{Id::ECPSet, Write, Queueable};

// Homing, hand teaching, control type, drag teaching.
inline constexpr CommandSpec SetHOMEParams{Id::HOMEParams, Write, Queueable};
// From here on, most parameter pairs use one id twice: the set is Queueable and the get is
// Immediate, so a read never waits for queue room.
inline constexpr CommandSpec GetHOMEParams{Id::HOMEParams, Read, Immediate};
inline constexpr CommandSpec SetHOMECmd{Id::HOMECmd, Write, Queueable};
// The hand-teaching, control-type and drag-teach rows are Immediate in both directions.
inline constexpr CommandSpec SetHHTTrigMode{Id::HHTTrigMode, Write, Immediate};
inline constexpr CommandSpec GetHHTTrigMode{Id::HHTTrigMode, Read, Immediate};
inline constexpr CommandSpec SetHHTTrigOutputEnabled{Id::HHTTrigOutputEnabled, Write, Immediate};
inline constexpr CommandSpec GetHHTTrigOutputEnabled{Id::HHTTrigOutputEnabled, Read, Immediate};
inline constexpr CommandSpec GetHHTTrigOutput{Id::HHTTrigOutputEnabled, Read, Immediate};
inline constexpr CommandSpec SetControlType{Id::ControlType, Write, Immediate};
inline constexpr CommandSpec SetDragTeachEnabled{Id::DragTeachEnabled, Write, Immediate};
inline constexpr CommandSpec GetDragTeachEnabled{Id::DragTeachEnabled, Read, Immediate};

// Arm, transition and speed settings.
inline constexpr CommandSpec SetArmOrientation{Id::ArmOrientation, Write, Queueable};
inline constexpr CommandSpec GetArmOrientation{Id::ArmOrientation, Read, Immediate};
inline constexpr CommandSpec SetTransitionCmd{Id::Transition, Write, Queueable};
inline constexpr CommandSpec GetTransitionCmd{Id::Transition, Read, Immediate};
inline constexpr CommandSpec SetSpeedFactorParams{Id::SpeedFactorParams, Write, Queueable};
inline constexpr CommandSpec GetSpeedFactorParams{Id::SpeedFactorParams, Read, Immediate};
inline constexpr CommandSpec SetManualSpeedParams{Id::ManualSpeedParams, Write, Queueable};
inline constexpr CommandSpec GetManualSpeedParams{Id::ManualSpeedParams, Read, Immediate};

// End effectors.
inline constexpr CommandSpec SetEndEffectorParams{Id::EndEffectorParams, Write, Queueable};
inline constexpr CommandSpec GetEndEffectorParams{Id::EndEffectorParams, Read, Immediate};
// The laser, suction-cup and gripper sets are Queueable, so their builders' isQueued decides both
// the bit and the wait.
inline constexpr CommandSpec SetEndEffectorLaser{Id::EndEffectorLaser, Write, Queueable};
inline constexpr CommandSpec GetEndEffectorLaser{Id::EndEffectorLaser, Read, Immediate};
inline constexpr CommandSpec SetEndEffectorSuctionCup{Id::EndEffectorSuctionCup, Write, Queueable};
inline constexpr CommandSpec GetEndEffectorSuctionCup{Id::EndEffectorSuctionCup, Read, Immediate};
inline constexpr CommandSpec SetEndEffectorGripper{Id::EndEffectorGripper, Write, Queueable};
inline constexpr CommandSpec GetEndEffectorGripper{Id::EndEffectorGripper, Read, Immediate};

// Jog and inch.
inline constexpr CommandSpec SetJOGJointParams{Id::JOGJointParams, Write, Queueable};
inline constexpr CommandSpec GetJOGJointParams{Id::JOGJointParams, Read, Immediate};
inline constexpr CommandSpec SetJOGCoordinateParams{Id::JOGCoordinateParams, Write, Queueable};
inline constexpr CommandSpec GetJOGCoordinateParams{Id::JOGCoordinateParams, Read, Immediate};
inline constexpr CommandSpec SetJOGCommonParams{Id::JOGCommonParams, Write, Queueable};
inline constexpr CommandSpec GetJOGCommonParams{Id::JOGCommonParams, Read, Immediate};
// The jog command is Queueable, like the jog parameter sets.
inline constexpr CommandSpec SetJOGCmd{Id::JOGCmd, Write, Queueable};
inline constexpr CommandSpec SetINCHParams{Id::INCHParams, Write, Queueable};

// Point-to-point parameters.
inline constexpr CommandSpec SetPTPJointParams{Id::PTPJointParams, Write, Queueable};
inline constexpr CommandSpec GetPTPJointParams{Id::PTPJointParams, Read, Immediate};
inline constexpr CommandSpec SetPTPCoordinateParams{Id::PTPCoordinateParams, Write, Queueable};
inline constexpr CommandSpec GetPTPCoordinateParams{Id::PTPCoordinateParams, Read, Immediate};
inline constexpr CommandSpec SetPTPJumpParams{Id::PTPJumpParams, Write, Queueable};
inline constexpr CommandSpec GetPTPJumpParams{Id::PTPJumpParams, Read, Immediate};
inline constexpr CommandSpec SetPTPJump2Params{Id::PTPJump2Params, Write, Queueable};
inline constexpr CommandSpec GetPTPJump2Params{Id::PTPJump2Params, Read, Immediate};
inline constexpr CommandSpec SetPTPCommonParams{Id::PTPCommonParams, Write, Queueable};
inline constexpr CommandSpec GetPTPCommonParams{Id::PTPCommonParams, Read, Immediate};
inline constexpr CommandSpec SetPTPLParams{Id::PTPLParams, Write, Queueable};
inline constexpr CommandSpec GetPTPLParams{Id::PTPLParams, Read, Immediate};

// Moves.
inline constexpr CommandSpec SetPTPCmd{Id::PTPCmd, Write, Queueable};
inline constexpr CommandSpec SetPTPWithLCmd{Id::PTPWithLCmd, Write, Queueable};
inline constexpr CommandSpec SetPTPPOCmd{Id::PTPPOCmd, Write, Queueable};
inline constexpr CommandSpec SetPTPPOWithLCmd{Id::PTPPOWithLCmd, Write, Queueable};
// The CP and ARC parameter rows sit among the moves but follow the pattern of a Queueable set and
// an Immediate get.
inline constexpr CommandSpec SetCPParams{Id::CPParams, Write, Queueable};
inline constexpr CommandSpec GetCPParams{Id::CPParams, Read, Immediate};
inline constexpr CommandSpec SetCPCmd{Id::CPCmd, Write, Queueable};
inline constexpr CommandSpec SetCPLECmd{Id::CPLECmd, Write, Queueable};
inline constexpr CommandSpec SetARCParams{Id::ARCParams, Write, Queueable};
inline constexpr CommandSpec GetARCParams{Id::ARCParams, Read, Immediate};
inline constexpr CommandSpec SetARCCmd{Id::ARCCmd, Write, Queueable};
inline constexpr CommandSpec SetCircleCmd{Id::CircleCmd, Write, Queueable};
inline constexpr CommandSpec SetExicitCmd{Id::ExicitCmd, Write, Queueable};
inline constexpr CommandSpec SetExicitZCmd{Id::ExicitZCmd, Write, Queueable};
inline constexpr CommandSpec SetWAITCmd{Id::WAITCmd, Write, Queueable};
inline constexpr CommandSpec SetTRIGCmd{Id::TRIGCmd, Write, Queueable};

// Inputs and outputs.
inline constexpr CommandSpec SetIOMultiplexing{Id::IOMultiplexing, Write, Queueable};
inline constexpr CommandSpec GetIOMultiplexing{Id::IOMultiplexing, Read, Immediate};
inline constexpr CommandSpec SetIODO{Id::IODO, Write, Queueable};
inline constexpr CommandSpec GetIODO{Id::IODO, Read, Immediate};
inline constexpr CommandSpec SetMulIODO{Id::MulIODO, Write, Queueable};
inline constexpr CommandSpec GetMulIODO{Id::GetMulIODO, Read, Queueable};
inline constexpr CommandSpec SetIODAC{Id::IOADC, Write, Queueable};
inline constexpr CommandSpec GetIODAC{Id::IOADC, Read, Immediate};
inline constexpr CommandSpec GetIODI{Id::IODI, Read, Immediate};
inline constexpr CommandSpec SetEMotor{Id::EMotor, Write, Queueable};
inline constexpr CommandSpec GetIOADC{Id::IOADC, Read, Immediate};
inline constexpr CommandSpec SetIODOEx{Id::IODOEx, Write, Queueable};
inline constexpr CommandSpec GetIODOEx{Id::IODOEx, Read, Immediate};
inline constexpr CommandSpec GetIODIEx{Id::IODIEx, Read, Immediate};
inline constexpr CommandSpec GetIOADCEx{Id::IOADCEx, Read, Immediate};
inline constexpr CommandSpec SetIODACEx{Id::IODACEx, Write, Queueable};
inline constexpr CommandSpec GetIODACEx{Id::IODACEx, Read, Immediate};

// Frames.
inline constexpr CommandSpec GetUserParams{Id::UserParam, Read, Immediate};
inline constexpr CommandSpec SetUserCoordParams{Id::LocalParams, Write, Queueable};
inline constexpr CommandSpec SetToolCoordParams{Id::ToolParams, Write, Queueable};
inline constexpr CommandSpec GetUserCoordParams{Id::LocalParams, Read, Immediate};
inline constexpr CommandSpec GetToolCoordParams{Id::ToolParams, Read, Immediate};

// Sensor calibration values.
inline constexpr CommandSpec SetAngleSensorStaticError{Id::AngleSensorStaticError, Write, Immediate};
inline constexpr CommandSpec GetAngleSensorStaticError{Id::AngleSensorStaticError, Read, Immediate};
inline constexpr CommandSpec SetAngleSensorCoef{Id::AngleSensorCoef, Write, Immediate};
inline constexpr CommandSpec GetAngleSensorCoef{Id::AngleSensorCoef, Read, Immediate};
inline constexpr CommandSpec SetBaseDecoderStaticError{Id::BaseDecoderStaticError, Write, Immediate};
inline constexpr CommandSpec GetBaseDecoderStaticError{Id::BaseDecoderStaticError, Read, Immediate};
inline constexpr CommandSpec SetLRHandCalibrateValue{Id::LRHandCalibrateValue, Write, Immediate};
inline constexpr CommandSpec GetLRHandCalibrateValue{Id::LRHandCalibrateValue, Read, Immediate};

// Load, identification, latch, collision, safety.
inline constexpr CommandSpec loadSet{Id::LoadSet, Write, Queueable};
inline constexpr CommandSpec loadSwitch{Id::LoadSwitch, Write, Queueable};
inline constexpr CommandSpec ExcitSetMode{Id::ExcitMode, Write, Queueable};
inline constexpr CommandSpec GetJointAngle{Id::GetAngle, Read, Immediate};
inline constexpr CommandSpec GetCmdAllDone{Id::GetAllcmdDone, Read, Immediate};
inline constexpr CommandSpec GetStopStatus{Id::GetStopStatus, Read, Immediate};
inline constexpr CommandSpec SetDynLoadParams{Id::LoadFullParamsSet, Write, Queueable};
inline constexpr CommandSpec GetLatchPose{Id::GetLatchPos, Read, Immediate};
inline constexpr CommandSpec latchEnable{Id::LatchEnable, Write, Queueable};
inline constexpr CommandSpec SetLatch{Id::SetLatch, Write, Queueable};
inline constexpr CommandSpec SetLatchTemplate{Id::SetLatchPosTemplate, Write, Queueable};
inline constexpr CommandSpec SetTorDiffParams{Id::CollisionThreshold, Write, Queueable};
inline constexpr CommandSpec GetPointForwardCal{Id::PointForwardCal, Read, Immediate};
inline constexpr CommandSpec GetPointInverseCal{Id::PointInverseCal, Read, Immediate};
// SetSafeGuard is a write that is Immediate, and its builder always sends queued flag 0.
inline constexpr CommandSpec SetSafeGuard{Id::SafeGuardStatus, Write, Immediate};
// These are the only QueueableNoWait rows: the builder's isQueued sets the queued bit, and the
// send never waits for queue room.
inline constexpr CommandSpec SetExterAxisCmd{Id::ExterAxisCmd, Write, QueueableNoWait};
inline constexpr CommandSpec GetExterAxisCmd{Id::ExterAxisCmd, Read, QueueableNoWait};
inline constexpr CommandSpec setUserMatrixCalcParams{Id::CalcUser, Read, Queueable};
// SetCollisionLevel uses the SetTorDiffLevel id, while SetTorDiffParams above uses
// CollisionThreshold.
inline constexpr CommandSpec SetCollisionLevel{Id::SetTorDiffLevel, Write, Queueable};
// Carries a text command; its control byte stays 0.
inline constexpr CommandSpec TCPIPRawCmdHandler{Id::TCPIPRawCmd, Read, Immediate};

}  // namespace cmd
