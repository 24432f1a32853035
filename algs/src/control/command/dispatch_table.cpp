/*
 * Binds each command id this controller answers to its handler and to the request kinds that
 * handler serves, and publishes the list through gProtocolHandlerLUT. The handlers live in the
 * per-concern files included above; this file holds only the bindings. The flag in each row is kR,
 * kW or kQ alone or combined, e.g. IODI carries kR only and PTPCmd kQ only. A new command needs
 * its handler header included and a row added here. Rows are searched from the first, so a second
 * row for the same id would not be found.
 */
#include "algs/src/control/command/dispatch_table.h"

#include <array>

#include "algs/src/control/command/alarm_handlers.h"
#include "algs/src/control/command/collision_handlers.h"
#include "algs/src/control/command/conveyor_handlers.h"
#include "algs/src/control/command/conveyor_object_handlers.h"
#include "algs/src/control/command/drag_teach_handlers.h"
#include "algs/src/control/command/ecp_handlers.h"
#include "algs/src/control/command/exter_axis_handlers.h"
#include "algs/src/control/command/hand_teach_handlers.h"
#include "algs/src/control/command/io_handlers.h"
#include "algs/src/control/command/jog_handlers.h"
#include "algs/src/control/command/latch_handlers.h"
#include "algs/src/control/command/load_handlers.h"
#include "algs/src/control/command/mode_flag_handlers.h"
#include "algs/src/control/command/motion_cmd_handlers.h"
#include "algs/src/control/command/motion_param_handlers.h"
#include "algs/src/control/command/point_conversion_handlers.h"
#include "algs/src/control/command/pose_frame_handlers.h"
#include "algs/src/control/command/queued_exec_handlers.h"

namespace {

using Id = CommandId;

// One row per command id, in table order; each handler lives with its own
// concern. Ids without a row are echoed. The use flags follow what each
// handler does with a read, a write and a queued write.
constexpr std::array kRows{
    CommandRow{Id::PointForwardCal, OnPointForwardCal, kRW},
    CommandRow{Id::PointInverseCal, OnPointInverseCal, kRW},
    CommandRow{Id::GetPose, OnGetPose, kRW},
    CommandRow{Id::ResetPose, OnResetPose, kW},
    CommandRow{Id::SetConveyorParams, OnSetConveyorParams, kRW},
    CommandRow{Id::GetCnvObject, OnGetCnvObject, kRW},
    CommandRow{Id::SynCnv, OnSynCnv, kRWQ},
    CommandRow{Id::StopSynCnv, OnStopSynCnv, kRWQ},
    CommandRow{Id::GetEncoder, OnGetEncoder, kRW},
    CommandRow{Id::SetCnvPointOffset, OnSetCnvPointOffset, kRW},
    CommandRow{Id::SetCnvTimeCompensation, OnSetCnvTimeCompensation, kRW},
    CommandRow{Id::AlarmsState, OnAlarmsState, kRW},
    CommandRow{Id::ClearServoAlarms, OnClearServoAlarms, kW},
    CommandRow{Id::ECPSwitch, OnECPSwitch, kRWQ},
    CommandRow{Id::ECPSet, OnECPSet, kRWQ},
    CommandRow{Id::GetAngle, OnGetAngle, kRW},
    CommandRow{Id::GetAllcmdDone, OnGetAllcmdDone, kRW},
    CommandRow{Id::GetStopStatus, OnGetStopStatus, kRW},
    CommandRow{Id::SafeGuardStatus, OnSafeGuardStatus, kRW},
    CommandRow{Id::HOMECmd, OnHOMECmd, kW},
    CommandRow{Id::SetLatch, OnSetLatch, kRW},
    CommandRow{Id::LatchEnable, OnLatchEnable, kRW},
    CommandRow{Id::GetLatchPos, OnGetLatchPos, kR},
    CommandRow{Id::SetLatchPosTemplate, OnSetLatchPosTemplate, kRW},
    CommandRow{Id::HHTTrigOutputEnabled, OnHHTTrigOutputEnabled, kRW},
    CommandRow{Id::DragTeachEnabled, OnDragTeachEnabled, kRW},
    CommandRow{Id::DragTeachMode, OnDragTeachMode, kW},
    CommandRow{Id::CollideDrag, OnCollideDrag, kRW},
    CommandRow{Id::ControlType, OnControlType, kW},
    CommandRow{Id::ArmOrientation, OnArmOrientation, kRWQ},
    CommandRow{Id::Transition, OnTransition, kRWQ},
    CommandRow{Id::SpeedFactorParams, OnSpeedFactorParams, kRW},
    CommandRow{Id::ManualSpeedParams, OnManualSpeedParams, kRW},
    CommandRow{Id::JOGJointParams, OnJOGJointParams, kRW},
    CommandRow{Id::JOGCoordinateParams, OnJOGCoordinateParams, kRW},
    CommandRow{Id::JOGCommonParams, OnJOGCommonParams, kRW},
    CommandRow{Id::JOGCmd, OnJOGCmd, kW},
    CommandRow{Id::INCHParams, OnINCHParams, kRW},
    CommandRow{Id::PTPJointParams, OnPTPJointParams, kRWQ},
    CommandRow{Id::PTPCoordinateParams, OnPTPCoordinateParams, kRWQ},
    CommandRow{Id::PTPJumpParams, OnPTPJumpParams, kRWQ},
    CommandRow{Id::PTPJump2Params, OnPTPJump2Params, kRWQ},
    CommandRow{Id::PTPCommonParams, OnPTPCommonParams, kRWQ},
    CommandRow{Id::PTPCmd, OnPTPCmd, kQ},
    CommandRow{Id::PTPPOCmd, OnPTPPOCmd, kQ},
    CommandRow{Id::ARCCmd, OnARCCmd, kQ},
    CommandRow{Id::CircleCmd, OnCircleCmd, kQ},
    CommandRow{Id::ExicitCmd, OnExicitCmd, kQ},
    CommandRow{Id::ExicitZCmd, OnExicitZCmd, kQ},
    CommandRow{Id::WAITCmd, OnWAITCmd, kQ},
    CommandRow{Id::TRIGCmd, OnTRIGCmd, kQ},
    CommandRow{Id::IOMultiplexing, OnIOMultiplexing, kRW},
    CommandRow{Id::IODO, OnIODO, kRWQ},
    CommandRow{Id::IODAC, OnIODAC, kRQ},
    CommandRow{Id::IODI, OnIODI, kR},
    CommandRow{Id::IOADC, OnIOADC, kRW},
    CommandRow{Id::IODOEx, OnIODOEx, kRQ},
    CommandRow{Id::IODIEx, OnIODIEx, kR},
    CommandRow{Id::IOADCEx, OnIOADCEx, kRW},
    CommandRow{Id::IODACEx, OnIODACEx, kRQ},
    CommandRow{Id::MulIODO, OnMulIODO, kWQ},
    CommandRow{Id::UserParam, OnUserParam, kRW},
    CommandRow{Id::ExterAxisCmd, OnExterAxisCmd, kRW},
    CommandRow{Id::CalcUser, OnCalcUser, kRW},
    CommandRow{Id::QueuedCmdStartExec, OnQueuedCmdStartExec, kW},
    CommandRow{Id::QueuedCmdStopExec, OnQueuedCmdStopExec, kW},
    CommandRow{Id::QueuedCmdForceStopExec, OnQueuedCmdForceStopExec, kW},
    CommandRow{Id::QueuedCmdClear, OnQueuedCmdClear, kW},
    CommandRow{Id::QueuedCmdCurrentIndex, OnQueuedCmdCurrentIndex, kRW},
    CommandRow{Id::QueuedCmdLeftSpace, OnQueuedCmdLeftSpace, kRW},
    CommandRow{Id::LocalParams, OnLocalParams, kRWQ},
    CommandRow{Id::ToolParams, OnToolParams, kRWQ},
    CommandRow{Id::QueuedCmdStopClearExec, OnQueuedCmdStopClearExec, kW},
    CommandRow{Id::QueuedCmdHardStopClearExec, OnQueuedCmdHardStopClearExec, kW},
    CommandRow{Id::LoadFullParamsSet, OnLoadFullParamsSet, kRWQ},
    CommandRow{Id::SafeModeEnabled, OnSafeModeEnabled, kRW},
    CommandRow{Id::CollisionThreshold, OnCollisionThreshold, kRW},
    CommandRow{Id::SetTorDiffLevel, OnSetTorDiffLevel, kWQ},
    CommandRow{Id::BasicDynamicParams, OnBasicDynamicParams, kRW},
    CommandRow{Id::LoadParams, OnLoadParams, kRW},
    CommandRow{Id::Feedforward, OnFeedforward, kRW},
    CommandRow{Id::ExcitMode, OnExcitMode, kRW},
    CommandRow{Id::LoadSwitch, OnLoadSwitch, kRW},
    CommandRow{Id::LoadSet, OnLoadSet, kRWQ},
};

}  // namespace

// constinit forces this span to be set during static initialisation, so dispatch code in other
// files can use it during dynamic initialisation with no ordering problem. Its size is the number
// of rows in kRows.
constinit const std::span<const CommandRow> gProtocolHandlerLUT{kRows};
