/*
 * Lists, for each PluginBase builder, one call with fixed arguments and the packet it must
 * produce: command id, control byte, parameter bytes, and the calls made to RecordingClient's wait
 * hook. Struct arguments come from patterned, whose counting bytes make a field copied to the
 * wrong place, or a short copy, change the bytes. bytesOf takes those bytes back for the
 * expectation, while scalars and strings are spelled out. now and queued fill the common shapes,
 * and irregular cases are written as full BuilderCase initializers. builderCases builds a fresh
 * list on every call.
 */
#pragma once

// Every builder of PluginBase called once, with what it must write: the id,
// the control byte, the parameter bytes and the wait-hook calls. Shared by the
// builders' own test and the check of the sender's table against the kernel's.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/common/plugin/plugin_base.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/lib/common/plugin_client.h"

namespace zelor::test {

using Bytes = std::vector<std::uint8_t>;
using Wait = RecordingClient::Wait;

// A record whose bytes count up from seed, so misplaced bytes show.
template <typename T>
T patterned(std::uint8_t seed) {
  // Every byte of T is written, padding included, so bytesOf of the result holds no indeterminate
  // bytes; T must be trivially copyable.
  T value;
  // Writing through a byte pointer into the object's own storage is allowed by the language's
  // aliasing rules.
  auto* bytes = reinterpret_cast<std::uint8_t*>(&value);
  // seed + i wraps in the uint8_t cast: seed 0xF9 on an 8-byte record gives F9 FA FB FC FD FE FF
  // 00.
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
  return value;
}

// T is deduced from the argument, so bytesOf(kOutputs) takes the whole array, all three records,
// while bytesOf(kOutputs[0]) takes one.
template <typename T>
Bytes bytesOf(const T& value) {
  // Copies the object representation in memory order, so the expectation matches a raw copy of the
  // same object on this host.
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  return Bytes(p, p + sizeof(T));
}

// a is taken by value and extended, so Bytes{3} + bytesOf(x) builds a new list without touching
// either operand.
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Namespace-scope const objects have internal linkage, so each file that includes this header gets
// its own copies, filled by patterned during static initialization. Distinct seeds give the
// records different leading bytes.
const auto kConveyor = patterned<Conveyor>(0x01);
// GetCnvObject expects only the first two bytes of this record, 0x21 and 0x22, as its parameters.
const auto kCnvObject = patterned<stConveyorObj>(0x21);
const auto kPointOffset = patterned<stConvPointOffset>(0x31);
// SetCnvTimeInterval expects it as {0x34, 0x12}, low byte first.
const unsigned short kInterval = 0x1234;
// One byte shared by syncCnv, GetEncoderValue, EcpSwitch and SetHOMECmd, each expected to send it
// alone.
const unsigned char kByteArg = 0x5A;
const auto kCoord = patterned<tagCoordParams>(0x41);
// SetHOMEParams, like most setters, sends its record as the whole parameter block; the matching
// getter sends nothing.
const auto kHomeParams = patterned<tagHOMEParams>(0x51);
const auto kEndEffector = patterned<tagEndEffectorParams>(0x61);
// The JOG records go out unchanged in their queued setters; SetJOGCmd has no getter case.
const auto kJogJoint = patterned<tagJOGJointParams>(0x71);
const auto kJogCoord = patterned<tagJOGCoordinateParams>(0x81);
const auto kJogCommon = patterned<tagJOGCommonParams>(0x91);
const auto kJogL = patterned<tagJOGLParams>(0x95);
const auto kJogCmd = patterned<tagJOGCmd>(0x02);
const auto kInch = patterned<tagINCHParams>(0xA1);
// Each PTP parameter record travels alone in its queued setter, paired with a getter that sends
// nothing.
const auto kPtpJoint = patterned<tagPTPJointParams>(0xB1);
const auto kPtpCoord = patterned<tagPTPCoordinateParams>(0xC1);
const auto kPtpJump = patterned<tagPTPJumpParams>(0xD1);
// SetPTPJump2Params is called with true rather than 1, yet it expects the same queued shape as the
// int-flag builders.
const auto kPtpJump2 = patterned<tagPTPJump2Params>(0xE1);
const auto kPtpCommon = patterned<tagPTPCommonParams>(0xF1);
const auto kPtpL = patterned<tagPTPLParams>(0x11);
// Shared by SetPTPCmd, both SetPTPPOCmd cases and the unqueued and flag-2 SetPTPCmd cases, which
// differ only in flag, control byte and waits.
const auto kPtp = patterned<tagPTPCmd>(0x19);
// SetPTPWithLCmd sends it alone; SetPTPPOWithLCmd follows it with a count byte and outputs.
const auto kPtpWithL = patterned<tagPTPWithLCmd>(0x29);
const auto kCpParams = patterned<tagCPParams>(0x39);
// Both SetCPCmd and SetCPLECmd send this record unchanged; only their command ids differ.
const auto kCp = patterned<tagCPCmd>(0x49);
const auto kArcParams = patterned<tagARCParams>(0x59);
const auto kArc = patterned<tagARCCmd>(0x69);
const auto kCircle = patterned<tagCircleCmd>(0x79);
const auto kExcit = patterned<tagExcitCmd>(0x89);
const auto kExcitZ = patterned<tagExcitCmdZ>(0x99);
const auto kWait = patterned<tagWAITCmd>(0xA9);
const auto kTrig = patterned<tagTRIGCmd>(0xB9);
// The getters that take a record (multiplexing, DO, DAC, DI, ADC and their Ex forms) are expected
// to send it as parameters, just as the setters do.
const auto kMultiplexing = patterned<tagIOMultiplexing>(0xC9);
// SetIODO and GetIODO send this same record, the set queued and the get immediate.
const auto kDo = patterned<tagIO_DO>(0xD9);
const auto kGroupDo = patterned<Group_IO_DO>(0x03);
// GetMulIODO takes this input-group record, not kGroupDo, and is built as a queued read.
const auto kGroupDi = patterned<Group_IO_DI>(0x07);
const auto kDac = patterned<tagIODAC>(0xE9);
const auto kDi = patterned<tagIO_DI>(0xF9);
const auto kEMotor = patterned<tagEMotor>(0x13);
const auto kAdc = patterned<tagIOADC>(0x23);
// The Ex getters send their records as parameters; among the Ex forms only DO and DAC have setter
// cases.
const auto kDoEx = patterned<tagIODOEx>(0x33);
const auto kDiEx = patterned<tagIODIEx>(0x43);
const auto kAdcEx = patterned<tagIOADCEx>(0x53);
const auto kDacEx = patterned<tagIODACEx>(0x63);
// SetUserCoordParams and SetToolCoordParams both send this one record; the command id tells them
// apart.
const auto kFrame = patterned<tagCoordParamsFull>(0x73);
// loadSet sends this record; SetDynLoadParams sends the full record below under LoadFullParamsSet.
const auto kLoad = patterned<_stLoadParams>(0x83);
const auto kFullLoad = patterned<_stLoadFullParams>(0x93);
const auto kPoseTemplate = patterned<st_PoseTemplate_t>(0xA3);
// SetTorDiffParams sends this under CollisionThreshold, while SetCollisionLevel, under
// SetTorDiffLevel, sends a 4-byte 3.
const auto kTorDiff = patterned<tagTorDiffParams>(0xB3);
// Forward and inverse calculation both send this record and are told apart by command id.
const auto kKinematics = patterned<KinematicsPose>(0xC3);
// SetExterAxisCmd gets flag 3, whose low bit 1 adds Q, and GetExterAxisCmd gets 2, whose low bit 0
// leaves R; neither case expects a wait.
const auto kTramlet = patterned<stTramletCmd>(0xD3);
const auto kCorrect = patterned<CorrectParams_t>(0xE3);
// GetPose sends this input record as its parameters.
const auto kPoseInput = patterned<tagGetPoseInput>(0xF3);
// SetPTPPOCmd passes all three with count 3 and expects the count byte, then all three records.
// SetPTPPOWithLCmd passes count 2 and expects only kOutputs[0] and kOutputs[1]. The last case
// passes nullptr with count 0 and expects kPtp then the count byte 0 alone.
const tagParallelOutputCmd kOutputs[3] = {patterned<tagParallelOutputCmd>(0x05), patterned<tagParallelOutputCmd>(0x35),
                                          patterned<tagParallelOutputCmd>(0x65)};

// Gives the same host-order bytes as bytesOf; hand-written multi-byte expectations such as {0x34,
// 0x12} for 0x1234 are little-endian, so the table assumes a little-endian host.
template <typename T>
Bytes le(T value) {
  return bytesOf(value);
}

// One expectation: calling build must give a packet with this id, control byte and parameter
// bytes, and the wait hook must see the calls listed in waits.
struct BuilderCase {
  // Label that tells the cases apart; the build lambdas do not use it.
  std::string name;
  // Receives the PluginBase under test and returns the packet its builder made; the lambdas
  // capture nothing and read only the namespace-scope constants.
  std::function<Packet*(PluginBase&)> build;
  // Several builders share an id: SetDeviceSN and GetDeviceSN both expect DeviceSN and are told
  // apart by the control byte.
  CommandId id;
  // A direction, R or W, with Q added for queued calls.
  std::uint8_t ctrl;
  // Expected parameter bytes in packet order; empty for builders that send none, such as most
  // getters.
  Bytes params;
  // Empty means the builder must not call the wait hook at all.
  std::vector<Wait> waits;
};

// R sets no flag bit, so a read's control byte is 0 unless Q is added.
constexpr std::uint8_t R = 0;
// W and Q come from the protocol header and are ORed into one control byte, e.g. W | Q for a
// queued write.
constexpr std::uint8_t W = kCtrlWrite;
constexpr std::uint8_t Q = kCtrlQueued;

// A builder that never waits and is never queued.
inline BuilderCase now(std::string name, std::function<Packet*(PluginBase&)> build, CommandId id, std::uint8_t dir,
                       Bytes params = {}) {
  // waits stays empty, so the case fails if the builder touches the wait hook.
  return {std::move(name), std::move(build), id, dir, std::move(params), {}};
}

// A queueable builder called with isQueued = 1: queued bit set, waits (true, 2).
inline BuilderCase queued(std::string name, std::function<Packet*(PluginBase&)> build, CommandId id, std::uint8_t dir,
                          Bytes params = {}) {
  // dir | Q is cast back to a byte because | on uint8_t operands gives int; the single expected
  // wait is {true, 2}.
  return {std::move(name), std::move(build), id, static_cast<std::uint8_t>(dir | Q), std::move(params), {{true, 2}}};
}

// Rebuilt on each call, so a test may change its copy freely. Cases come out in list order, and
// each build lambda can run any number of times because it only reads the constants above.
inline std::vector<BuilderCase> builderCases() {
  using B = PluginBase&;
  using Id = CommandId;
  // Strings are expected with their terminating zero ("SN42" gives five bytes), except the raw
  // TCP/IP command, whose 13 characters go without one. ResetPose expects its byte and then the
  // two floats in order; SetAngleSensorCoef expects a float and then a 4-byte integer. The cases
  // at the end run queueable builders outside queued's shape. Flag 0 or false gives a W control
  // byte and a wait of {false, 2}. Flag 2 has low bit 0, so the control byte is W alone while the
  // hook still sees true.
  return {
      now(
          "GetQueuedCmdCurrentIndex", [](B c) { return c.alloc_GetQueuedCmdCurrentIndex(); }, Id::QueuedCmdCurrentIndex,
          R),
      now(
          "SetQueuedCmdStartExec", [](B c) { return c.alloc_SetQueuedCmdStartExec(); }, Id::QueuedCmdStartExec, W),
      now(
          "SetQueuedCmdStopExec", [](B c) { return c.alloc_SetQueuedCmdStopExec(); }, Id::QueuedCmdStopExec, W),
      now("SetQueuedCmdForceStopExec", [](B c) { return c.alloc_SetQueuedCmdForceStopExec(true); },
          Id::QueuedCmdForceStopExec, W, {1}),
      now(
          "SetQueuedCmdHardStopExec", [](B c) { return c.alloc_SetQueuedCmdHardStopExec(); },
          Id::QueuedCmdHardStopClearExec, W),
      now(
          "SetQueuedCmdClear", [](B c) { return c.alloc_SetQueuedCmdClear(); }, Id::QueuedCmdClear, W),
      now(
          "SetQueuedCmdStopClear", [](B c) { return c.alloc_SetQueuedCmdStopClear(); }, Id::QueuedCmdStopClearExec, W),
      now(
          "GetQueuedCmdLeftSpace", [](B c) { return c.alloc_GetQueuedCmdLeftSpace(); }, Id::QueuedCmdLeftSpace, R),
      now("SetDeviceSN", [](B c) { return c.alloc_SetDeviceSN("SN42"); }, Id::DeviceSN, W, {'S', 'N', '4', '2', 0}),
      now(
          "GetDeviceSN", [](B c) { return c.alloc_GetDeviceSN(); }, Id::DeviceSN, R),
      now("SetDeviceName", [](B c) { return c.alloc_SetDeviceName("arm"); }, Id::DeviceName, W, {'a', 'r', 'm', 0}),
      now(
          "GetDeviceName", [](B c) { return c.alloc_GetDeviceName(); }, Id::DeviceName, R),
      now(
          "GetDeviceVersion", [](B c) { return c.alloc_GetDeviceVersion(); }, Id::DeviceVersion, R),
      now("SetDeviceWithL", [](B c) { return c.alloc_SetDeviceWithL(0x1234); }, Id::DeviceWithL, R, {0x34}),
      now(
          "GetDeviceWithL", [](B c) { return c.alloc_GetDeviceWithL(); }, Id::DeviceWithL, R),
      now(
          "GetDeviceTime", [](B c) { return c.alloc_GetDeviceTime(); }, Id::DeviceTime, R),
      now(
          "ResetPose", [](B c) { return c.alloc_ResetPose(1, 1.5f, -2.0f); }, Id::ResetPose, W,
          Bytes{1} + le(1.5f) + le(-2.0f)),
      now(
          "GetPose", [](B c) { return c.alloc_GetPose(kPoseInput); }, Id::GetPose, R, bytesOf(kPoseInput)),
      now(
          "GetKinematics", [](B c) { return c.alloc_GetKinematics(); }, Id::Kinematics, R),
      queued(
          "SetConveyorParams", [](B c) { return c.alloc_SetConveyorParams(&kConveyor, true); }, Id::SetConveyorParams,
          W, bytesOf(kConveyor)),
      queued("GetCnvObject", [](B c) { return c.alloc_GetCnvObject(&kCnvObject, true); }, Id::GetCnvObject, R,
             {0x21, 0x22}),
      queued(
          "SetCnvPointOffset", [](B c) { return c.alloc_SetCnvPointOffset(&kPointOffset, true); },
          Id::SetCnvPointOffset, W, bytesOf(kPointOffset)),
      queued("SetCnvTimeInterval", [](B c) { return c.alloc_SetCnvTimeInterval(&kInterval, true); },
             Id::SetCnvTimeCompensation, W, {0x34, 0x12}),
      queued("syncCnv", [](B c) { return c.alloc_syncCnv(&kByteArg, true); }, Id::SynCnv, W, {kByteArg}),
      queued(
          "stopsyncCnv", [](B c) { return c.alloc_stopsyncCnv(true); }, Id::StopSynCnv, W),
      queued("SetCnvTracePoint", [](B c) { return c.alloc_SetCnvTracePoint("p1", true); }, Id::CnvTracePoint, W,
             {'p', '1', 0}),
      queued("GetEncoderValue", [](B c) { return c.alloc_GetEncoderValue(&kByteArg, true); }, Id::GetEncoder, R,
             {kByteArg}),
      now(
          "GetAlarmsState", [](B c) { return c.alloc_GetAlarmsState(); }, Id::AlarmsState, R),
      now(
          "ClearAllAlarmsState", [](B c) { return c.alloc_ClearAllAlarmsState(); }, Id::AlarmsState, W),
      queued("EcpSwitch", [](B c) { return c.alloc_EcpSwitch(&kByteArg, true); }, Id::ECPSwitch, W, {kByteArg}),
      queued(
          "EcpSet", [](B c) { return c.alloc_EcpSet(&kCoord, true); }, Id::ECPSet, W, bytesOf(kCoord)),
      queued(
          "SetHOMEParams", [](B c) { return c.alloc_SetHOMEParams(&kHomeParams, 1); }, Id::HOMEParams, W,
          bytesOf(kHomeParams)),
      now(
          "GetHOMEParams", [](B c) { return c.alloc_GetHOMEParams(); }, Id::HOMEParams, R),
      queued("SetHOMECmd", [](B c) { return c.alloc_SetHOMECmd(&kByteArg, 1); }, Id::HOMECmd, W, {kByteArg}),
      now("SetHHTTrigMode", [](B c) { return c.alloc_SetHHTTrigMode(3); }, Id::HHTTrigMode, W, {3}),
      now(
          "GetHHTTrigMode", [](B c) { return c.alloc_GetHHTTrigMode(); }, Id::HHTTrigMode, R),
      now("SetHHTTrigOutputEnabled", [](B c) { return c.alloc_SetHHTTrigOutputEnabled(1); }, Id::HHTTrigOutputEnabled,
          W, {1}),
      now(
          "GetHHTTrigOutputEnabled", [](B c) { return c.alloc_GetHHTTrigOutputEnabled(); }, Id::HHTTrigOutputEnabled,
          R),
      now(
          "GetHHTTrigOutput", [](B c) { return c.alloc_GetHHTTrigOutput(); }, Id::HHTTrigOutputEnabled, R),
      now("SetControlType", [](B c) { return c.alloc_SetControlType(2); }, Id::ControlType, W, {2}),
      now("SetDragTeachEnabled", [](B c) { return c.alloc_SetDragTeachEnabled(1); }, Id::DragTeachEnabled, W, {1}),
      now(
          "GetDragTeachEnabled", [](B c) { return c.alloc_GetDragTeachEnabled(); }, Id::DragTeachEnabled, R),
      queued("SetArmOrientation", [](B c) { return c.alloc_SetArmOrientation(1, 1); }, Id::ArmOrientation, W, {1}),
      now(
          "GetArmOrientation", [](B c) { return c.alloc_GetArmOrientation(); }, Id::ArmOrientation, R),
      queued("SetTransitionCmd", [](B c) { return c.alloc_SetTransitionCmd(77, true); }, Id::Transition, W, {77}),
      now(
          "GetTransitionCmd", [](B c) { return c.alloc_GetTransitionCmd(); }, Id::Transition, R),
      queued("SetSpeedFactorParams", [](B c) { return c.alloc_SetSpeedFactorParams(30, true); }, Id::SpeedFactorParams,
             W, {30}),
      now(
          "GetSpeedFactorParams", [](B c) { return c.alloc_GetSpeedFactorParams(); }, Id::SpeedFactorParams, R),
      queued("SetManualSpeedParams", [](B c) { return c.alloc_SetManualSpeedParams(40, true); }, Id::ManualSpeedParams,
             W, {40}),
      now(
          "GetManualSpeedParams", [](B c) { return c.alloc_GetManualSpeedParams(); }, Id::ManualSpeedParams, R),
      queued(
          "SetEndEffectorParams", [](B c) { return c.alloc_SetEndEffectorParams(&kEndEffector, 1); },
          Id::EndEffectorParams, W, bytesOf(kEndEffector)),
      now(
          "GetEndEffectorParams", [](B c) { return c.alloc_GetEndEffectorParams(); }, Id::EndEffectorParams, R),
      queued("SetEndEffectorLaser", [](B c) { return c.alloc_SetEndEffectorLaser(1, 2, 1); }, Id::EndEffectorLaser, W,
             {1, 2}),
      now(
          "GetEndEffectorLaser", [](B c) { return c.alloc_GetEndEffectorLaser(); }, Id::EndEffectorLaser, R),
      queued("SetEndEffectorSuctionCup", [](B c) { return c.alloc_SetEndEffectorSuctionCup(3, 4, 1); },
             Id::EndEffectorSuctionCup, W, {3, 4}),
      now(
          "GetEndEffectorSuctionCup", [](B c) { return c.alloc_GetEndEffectorSuctionCup(); }, Id::EndEffectorSuctionCup,
          R),
      queued("SetEndEffectorGripper", [](B c) { return c.alloc_SetEndEffectorGripper(5, 6, 1); },
             Id::EndEffectorGripper, W, {5, 6}),
      now(
          "GetEndEffectorGripper", [](B c) { return c.alloc_GetEndEffectorGripper(); }, Id::EndEffectorGripper, R),
      queued(
          "SetJOGJointParams", [](B c) { return c.alloc_SetJOGJointParams(&kJogJoint, 1); }, Id::JOGJointParams, W,
          bytesOf(kJogJoint)),
      now(
          "GetJOGJointParams", [](B c) { return c.alloc_GetJOGJointParams(); }, Id::JOGJointParams, R),
      queued(
          "SetJOGCoordinateParams", [](B c) { return c.alloc_SetJOGCoordinateParams(&kJogCoord, 1); },
          Id::JOGCoordinateParams, W, bytesOf(kJogCoord)),
      now(
          "GetJOGCoordinateParams", [](B c) { return c.alloc_GetJOGCoordinateParams(); }, Id::JOGCoordinateParams, R),
      queued(
          "SetJOGCommonParams", [](B c) { return c.alloc_SetJOGCommonParams(&kJogCommon, 1); }, Id::JOGCommonParams, W,
          bytesOf(kJogCommon)),
      now(
          "GetJOGCommonParams", [](B c) { return c.alloc_GetJOGCommonParams(); }, Id::JOGCommonParams, R),
      queued(
          "SetJOGCmd", [](B c) { return c.alloc_SetJOGCmd(&kJogCmd, 1); }, Id::JOGCmd, W, bytesOf(kJogCmd)),
      queued(
          "SetINCHParams", [](B c) { return c.alloc_SetINCHParams(&kInch, true); }, Id::INCHParams, W, bytesOf(kInch)),
      queued(
          "SetPTPJointParams", [](B c) { return c.alloc_SetPTPJointParams(&kPtpJoint, 1); }, Id::PTPJointParams, W,
          bytesOf(kPtpJoint)),
      now(
          "GetPTPJointParams", [](B c) { return c.alloc_GetPTPJointParams(); }, Id::PTPJointParams, R),
      queued(
          "SetPTPCoordinateParams", [](B c) { return c.alloc_SetPTPCoordinateParams(&kPtpCoord, 1); },
          Id::PTPCoordinateParams, W, bytesOf(kPtpCoord)),
      now(
          "GetPTPCoordinateParams", [](B c) { return c.alloc_GetPTPCoordinateParams(); }, Id::PTPCoordinateParams, R),
      queued(
          "SetPTPJumpParams", [](B c) { return c.alloc_SetPTPJumpParams(&kPtpJump, 1); }, Id::PTPJumpParams, W,
          bytesOf(kPtpJump)),
      now(
          "GetPTPJumpParams", [](B c) { return c.alloc_GetPTPJumpParams(); }, Id::PTPJumpParams, R),
      queued(
          "SetPTPJump2Params", [](B c) { return c.alloc_SetPTPJump2Params(&kPtpJump2, true); }, Id::PTPJump2Params, W,
          bytesOf(kPtpJump2)),
      now(
          "GetPTPJump2Params", [](B c) { return c.alloc_GetPTPJump2Params(); }, Id::PTPJump2Params, R),
      queued(
          "SetPTPCommonParams", [](B c) { return c.alloc_SetPTPCommonParams(&kPtpCommon, 1); }, Id::PTPCommonParams, W,
          bytesOf(kPtpCommon)),
      now(
          "GetPTPCommonParams", [](B c) { return c.alloc_GetPTPCommonParams(); }, Id::PTPCommonParams, R),
      queued(
          "SetPTPLParams", [](B c) { return c.alloc_SetPTPLParams(&kPtpL, true); }, Id::PTPLParams, W, bytesOf(kPtpL)),
      now(
          "GetPTPLParams", [](B c) { return c.alloc_GetPTPLParams(); }, Id::PTPLParams, R),
      queued(
          "SetPTPCmd", [](B c) { return c.alloc_SetPTPCmd(&kPtp, 1); }, Id::PTPCmd, W, bytesOf(kPtp)),
      queued(
          "SetPTPWithLCmd", [](B c) { return c.alloc_SetPTPWithLCmd(&kPtpWithL, true); }, Id::PTPWithLCmd, W,
          bytesOf(kPtpWithL)),
      queued(
          "SetPTPPOCmd", [](B c) { return c.alloc_SetPTPPOCmd(&kPtp, kOutputs, 3, true); }, Id::PTPPOCmd, W,
          bytesOf(kPtp) + Bytes{3} + bytesOf(kOutputs)),
      queued(
          "SetPTPPOWithLCmd", [](B c) { return c.alloc_SetPTPPOWithLCmd(&kPtpWithL, kOutputs, 2, true); },
          Id::PTPPOWithLCmd, W, bytesOf(kPtpWithL) + Bytes{2} + bytesOf(kOutputs[0]) + bytesOf(kOutputs[1])),
      queued(
          "SetCPParams", [](B c) { return c.alloc_SetCPParams(&kCpParams, 1); }, Id::CPParams, W, bytesOf(kCpParams)),
      now(
          "GetCPParams", [](B c) { return c.alloc_GetCPParams(); }, Id::CPParams, R),
      queued(
          "SetCPCmd", [](B c) { return c.alloc_SetCPCmd(&kCp, 1); }, Id::CPCmd, W, bytesOf(kCp)),
      queued(
          "SetCPLECmd", [](B c) { return c.alloc_SetCPLECmd(&kCp, 1); }, Id::CPLECmd, W, bytesOf(kCp)),
      queued(
          "SetARCParams", [](B c) { return c.alloc_SetARCParams(&kArcParams, 1); }, Id::ARCParams, W,
          bytesOf(kArcParams)),
      now(
          "GetARCParams", [](B c) { return c.alloc_GetARCParams(); }, Id::ARCParams, R),
      queued(
          "SetARCCmd", [](B c) { return c.alloc_SetARCCmd(&kArc, 1); }, Id::ARCCmd, W, bytesOf(kArc)),
      queued(
          "SetCircleCmd", [](B c) { return c.alloc_SetCircleCmd(&kCircle, 1); }, Id::CircleCmd, W, bytesOf(kCircle)),
      queued(
          "SetExicitCmd", [](B c) { return c.alloc_SetExicitCmd(&kExcit, true); }, Id::ExicitCmd, W, bytesOf(kExcit)),
      queued(
          "SetExicitZCmd", [](B c) { return c.alloc_SetExicitZCmd(&kExcitZ, true); }, Id::ExicitZCmd, W,
          bytesOf(kExcitZ)),
      queued(
          "SetWAITCmd", [](B c) { return c.alloc_SetWAITCmd(&kWait, 1); }, Id::WAITCmd, W, bytesOf(kWait)),
      queued(
          "SetTRIGCmd", [](B c) { return c.alloc_SetTRIGCmd(&kTrig, 1); }, Id::TRIGCmd, W, bytesOf(kTrig)),
      queued(
          "SetIOMultiplexing", [](B c) { return c.alloc_SetIOMultiplexing(&kMultiplexing, 1); }, Id::IOMultiplexing, W,
          bytesOf(kMultiplexing)),
      now(
          "GetIOMultiplexing", [](B c) { return c.alloc_GetIOMultiplexing(&kMultiplexing); }, Id::IOMultiplexing, R,
          bytesOf(kMultiplexing)),
      queued(
          "SetIODO", [](B c) { return c.alloc_SetIODO(&kDo, 1); }, Id::IODO, W, bytesOf(kDo)),
      now(
          "GetIODO", [](B c) { return c.alloc_GetIODO(&kDo); }, Id::IODO, R, bytesOf(kDo)),
      queued(
          "SetMulIODO", [](B c) { return c.alloc_SetMulIODO(&kGroupDo, 1); }, Id::MulIODO, W, bytesOf(kGroupDo)),
      queued(
          "GetMulIODO", [](B c) { return c.alloc_GetMulIODO(&kGroupDi, 1); }, Id::GetMulIODO, R, bytesOf(kGroupDi)),
      queued(
          "SetIODAC", [](B c) { return c.alloc_SetIODAC(&kDac, 1); }, Id::IOADC, W, bytesOf(kDac)),
      now(
          "GetIODAC", [](B c) { return c.alloc_GetIODAC(&kDac); }, Id::IOADC, R, bytesOf(kDac)),
      now(
          "GetIODI", [](B c) { return c.alloc_GetIODI(&kDi); }, Id::IODI, R, bytesOf(kDi)),
      queued(
          "SetEMotor", [](B c) { return c.alloc_SetEMotor(&kEMotor, 1); }, Id::EMotor, W, bytesOf(kEMotor)),
      now(
          "GetIOADC", [](B c) { return c.alloc_GetIOADC(&kAdc); }, Id::IOADC, R, bytesOf(kAdc)),
      queued(
          "SetIODOEx", [](B c) { return c.alloc_SetIODOEx(&kDoEx, 1); }, Id::IODOEx, W, bytesOf(kDoEx)),
      now(
          "GetIODOEx", [](B c) { return c.alloc_GetIODOEx(&kDoEx); }, Id::IODOEx, R, bytesOf(kDoEx)),
      now(
          "GetIODIEx", [](B c) { return c.alloc_GetIODIEx(&kDiEx); }, Id::IODIEx, R, bytesOf(kDiEx)),
      now(
          "GetIOADCEx", [](B c) { return c.alloc_GetIOADCEx(&kAdcEx); }, Id::IOADCEx, R, bytesOf(kAdcEx)),
      queued(
          "SetIODACEx", [](B c) { return c.alloc_SetIODACEx(&kDacEx, 1); }, Id::IODACEx, W, bytesOf(kDacEx)),
      now(
          "GetIODACEx", [](B c) { return c.alloc_GetIODACEx(&kDacEx); }, Id::IODACEx, R, bytesOf(kDacEx)),
      now(
          "GetUserParams", [](B c) { return c.alloc_GetUserParams(); }, Id::UserParam, R),
      queued(
          "SetUserCoordParams", [](B c) { return c.alloc_SetUserCoordParams(&kFrame, true); }, Id::LocalParams, W,
          bytesOf(kFrame)),
      queued(
          "SetToolCoordParams", [](B c) { return c.alloc_SetToolCoordParams(&kFrame, true); }, Id::ToolParams, W,
          bytesOf(kFrame)),
      now(
          "GetUserCoordParams", [](B c) { return c.alloc_GetUserCoordParams(); }, Id::LocalParams, R),
      now(
          "GetToolCoordParams", [](B c) { return c.alloc_GetToolCoordParams(); }, Id::ToolParams, R),
      now("SetAngleSensorStaticError", [](B c) { return c.alloc_SetAngleSensorStaticError(-1, 7); },
          Id::AngleSensorStaticError, W, {0xFF, 0, 0, 0, 7, 0, 0, 0}),
      now(
          "GetAngleSensorStaticError", [](B c) { return c.alloc_GetAngleSensorStaticError(); },
          Id::AngleSensorStaticError, R),
      now(
          "SetAngleSensorCoef", [](B c) { return c.alloc_SetAngleSensorCoef(0.25f, 2); }, Id::AngleSensorCoef, W,
          le(0.25f) + Bytes{2, 0, 0, 0}),
      now(
          "GetAngleSensorCoef", [](B c) { return c.alloc_GetAngleSensorCoef(); }, Id::AngleSensorCoef, R),
      now(
          "SetBaseDecoderStaticError", [](B c) { return c.alloc_SetBaseDecoderStaticError(3.5f); },
          Id::BaseDecoderStaticError, W, le(3.5f)),
      now(
          "GetBaseDecoderStaticError", [](B c) { return c.alloc_GetBaseDecoderStaticError(); },
          Id::BaseDecoderStaticError, R),
      now(
          "SetLRHandCalibrateValue", [](B c) { return c.alloc_SetLRHandCalibrateValue(-4.0f); },
          Id::LRHandCalibrateValue, W, le(-4.0f)),
      now(
          "GetLRHandCalibrateValue", [](B c) { return c.alloc_GetLRHandCalibrateValue(); }, Id::LRHandCalibrateValue,
          R),
      queued(
          "loadSet", [](B c) { return c.alloc_loadSet(&kLoad, true); }, Id::LoadSet, W, bytesOf(kLoad)),
      queued("loadSwitch", [](B c) { return c.alloc_loadSwitch(1, true); }, Id::LoadSwitch, W, {1}),
      queued("ExcitSetMode", [](B c) { return c.alloc_ExcitSetMode(2, true); }, Id::ExcitMode, W, {2}),
      now(
          "GetJointAngle", [](B c) { return c.alloc_GetJointAngle(); }, Id::GetAngle, R),
      now(
          "GetCmdAllDone", [](B c) { return c.alloc_GetCmdAllDone(); }, Id::GetAllcmdDone, R),
      now(
          "GetStopStatus", [](B c) { return c.alloc_GetStopStatus(); }, Id::GetStopStatus, R),
      queued(
          "SetDynLoadParams", [](B c) { return c.alloc_SetDynLoadParams(&kFullLoad, true); }, Id::LoadFullParamsSet, W,
          bytesOf(kFullLoad)),
      now(
          "GetLatchPose", [](B c) { return c.alloc_GetLatchPose(); }, Id::GetLatchPos, R),
      queued("latchEnable", [](B c) { return c.alloc_latchEnable(1, true); }, Id::LatchEnable, W, {1}),
      queued("SetLatch", [](B c) { return c.alloc_SetLatch(4, true); }, Id::SetLatch, W, {4}),
      queued(
          "SetLatchTemplate", [](B c) { return c.alloc_SetLatchTemplate(&kPoseTemplate, true); },
          Id::SetLatchPosTemplate, W, bytesOf(kPoseTemplate)),
      queued(
          "SetTorDiffParams", [](B c) { return c.alloc_SetTorDiffParams(&kTorDiff, true); }, Id::CollisionThreshold, W,
          bytesOf(kTorDiff)),
      now(
          "GetPointForwardCal", [](B c) { return c.alloc_GetPointForwardCal(&kKinematics); }, Id::PointForwardCal, R,
          bytesOf(kKinematics)),
      now(
          "GetPointInverseCal", [](B c) { return c.alloc_GetPointInverseCal(&kKinematics); }, Id::PointInverseCal, R,
          bytesOf(kKinematics)),
      now("SetSafeGuard", [](B c) { return c.alloc_SetSafeGuard(true); }, Id::SafeGuardStatus, W, {1}),
      // The external-axis builders take the queued flag's low bit and never wait.
      {"SetExterAxisCmd",
       [](B c) { return c.alloc_SetExterAxisCmd(kTramlet, 3); },
       Id::ExterAxisCmd,
       W | Q,
       bytesOf(kTramlet),
       {}},
      {"GetExterAxisCmd",
       [](B c) { return c.alloc_GetExterAxisCmd(kTramlet, 2); },
       Id::ExterAxisCmd,
       R,
       bytesOf(kTramlet),
       {}},
      queued(
          "setUserMatrixCalcParams", [](B c) { return c.alloc_setUserMatrixCalcParams(&kCorrect, true); }, Id::CalcUser,
          R, bytesOf(kCorrect)),
      queued(
          "SetCollisionLevel", [](B c) { return c.alloc_SetCollisionLevel(3, true); }, Id::SetTorDiffLevel, W,
          le<std::int32_t>(3)),
      now("TCPIPRawCmdHandler", [](B c) { return c.alloc_TCPIPRawCmdHandler("MovJ(1,2,3,4)"); }, Id::TCPIPRawCmd, R,
          {'M', 'o', 'v', 'J', '(', '1', ',', '2', ',', '3', ',', '4', ')'}),
      // A queueable builder called without queueing still waits, with false.
      {"SetPTPCmd not queued",
       [](B c) { return c.alloc_SetPTPCmd(&kPtp, 0); },
       Id::PTPCmd,
       W,
       bytesOf(kPtp),
       {{false, 2}}},
      // Only the low bit of an int flag reaches the packet; the hook sees any nonzero value.
      {"SetPTPCmd flag 2", [](B c) { return c.alloc_SetPTPCmd(&kPtp, 2); }, Id::PTPCmd, W, bytesOf(kPtp), {{true, 2}}},
      {"SetSpeedFactorParams not queued",
       [](B c) { return c.alloc_SetSpeedFactorParams(5, false); },
       Id::SpeedFactorParams,
       W,
       {5},
       {{false, 2}}},
      queued(
          "SetPTPPOCmd no outputs", [](B c) { return c.alloc_SetPTPPOCmd(&kPtp, nullptr, 0, true); }, Id::PTPPOCmd, W,
          bytesOf(kPtp) + Bytes{0}),
  };
}

}  // namespace zelor::test
