#pragma once

#include <cstdint>

// Every command id of the wire, once. A command is named after its kernel
// handler without "On" where the kernel has one, else after its builders
// without "Set"/"Get". The sender's specifications, the kernel's dispatch
// table and the text command road all spell ids through this enum.
enum class CommandId : std::uint16_t {
  // Device records (no kernel row).
  DeviceSN = 0,
  DeviceName = 1,
  DeviceVersion = 2,
  DeviceWithL = 3,
  DeviceTime = 4,

  // Kinematics and pose.
  PointForwardCal = 8,
  PointInverseCal = 9,
  GetPose = 10,
  ResetPose = 11,
  Kinematics = 12,

  // Conveyor tracking.
  CnvTracePoint = 13,
  SetConveyorParams = 14,
  GetCnvObject = 15,
  SynCnv = 16,
  StopSynCnv = 17,
  GetEncoder = 18,
  SetCnvPointOffset = 19,
  SetCnvTimeCompensation = 23,

  // Alarms, external control point, status.
  AlarmsState = 20,
  ClearServoAlarms = 21,
  ECPSwitch = 24,
  ECPSet = 25,
  GetAngle = 26,
  GetAllcmdDone = 27,
  GetStopStatus = 28,
  SafeGuardStatus = 29,

  // Homing and latch.
  HOMEParams = 30,
  HOMECmd = 31,
  SetLatch = 32,
  LatchEnable = 33,
  GetLatchPos = 34,
  SetLatchPosTemplate = 35,

  // Hand teaching, drag teaching, control type.
  HHTTrigMode = 40,
  HHTTrigOutputEnabled = 41,
  DragTeachEnabled = 43,
  DragTeachMode = 44,
  CollideDrag = 45,
  ControlType = 47,

  // Arm, transition and speed settings.
  ArmOrientation = 50,
  Transition = 51,
  SpeedFactorParams = 52,
  ManualSpeedParams = 53,

  // End effectors (no kernel row).
  EndEffectorParams = 60,
  EndEffectorLaser = 61,
  EndEffectorSuctionCup = 62,
  EndEffectorGripper = 63,

  // Jog and inch.
  JOGJointParams = 70,
  JOGCoordinateParams = 71,
  JOGCommonParams = 72,
  JOGCmd = 73,
  INCHParams = 74,

  // Point-to-point parameters and moves.
  PTPJointParams = 80,
  PTPCoordinateParams = 81,
  PTPJumpParams = 82,
  PTPCommonParams = 83,
  PTPCmd = 84,
  PTPLParams = 85,
  PTPWithLCmd = 86,
  PTPJump2Params = 87,
  PTPPOCmd = 88,
  PTPPOWithLCmd = 89,
  CPParams = 90,
  CPCmd = 91,
  CPLECmd = 92,
  ARCParams = 100,
  ARCCmd = 101,
  CircleCmd = 102,
  ExicitCmd = 103,
  ExicitZCmd = 104,
  WAITCmd = 110,
  TRIGCmd = 120,

  // Inputs and outputs.
  IOMultiplexing = 130,
  IODO = 131,
  IODAC = 132,
  IODI = 133,
  IOADC = 134,
  EMotor = 135,
  IODOEx = 136,
  IODIEx = 137,
  IOADCEx = 138,
  IODACEx = 139,
  MulIODO = 144,
  GetMulIODO = 145,

  // Sensor calibration values (no kernel row).
  AngleSensorStaticError = 140,
  AngleSensorCoef = 141,
  BaseDecoderStaticError = 142,
  LRHandCalibrateValue = 143,

  // Collision, dynamics, load.
  SetTorDiffLevel = 193,
  SafeModeEnabled = 200,
  CollisionThreshold = 201,
  BasicDynamicParams = 202,
  LoadParams = 204,
  Feedforward = 205,
  ExcitMode = 206,
  LoadSwitch = 207,
  LoadSet = 208,
  LoadFullParamsSet = 253,

  // Frames and the external axis.
  UserParam = 220,
  ExterAxisCmd = 225,
  CalcUser = 228,
  LocalParams = 250,
  ToolParams = 251,

  // Queued execution.
  QueuedCmdStartExec = 240,
  QueuedCmdStopExec = 241,
  QueuedCmdForceStopExec = 242,
  QueuedCmdClear = 245,
  QueuedCmdCurrentIndex = 246,
  QueuedCmdLeftSpace = 247,
  QueuedCmdStopClearExec = 248,
  QueuedCmdHardStopClearExec = 249,

  // A text command; the data server answers it, the kernel never sees it.
  TCPIPRawCmd = 262,
};

// The id as the packet's 16-bit field carries it.
constexpr std::uint16_t wireId(CommandId id) { return static_cast<std::uint16_t>(id); }
