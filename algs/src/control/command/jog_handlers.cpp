/*
 * Starts jogging and homing on the profile stage by setting kernel globals. A jog is refused with
 * reply length 0 when its record is cut short or out of range. A nonzero jog command is also
 * refused during hand teaching, drag teaching or an ongoing move. Command 0 is still stored and
 * clears gCmdFinishFlag. Homing always switches to the homing mode and may also zero the external
 * axis over its link.
 */
#include "algs/src/control/command/jog_handlers.h"

#include "algs/src/PTP/teach/inch_teach.h"
#include "algs/src/PTP/teach/jog_teach.h"
#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/dynamics_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/robot_moving.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/links/exter_axis_rtu.h"
#include "algs/src/control/command/command_params.h"

namespace {

constexpr std::uint32_t kRefused = 1;
constexpr std::uint8_t kMaxJogCommand = 8;
// Homing byte bit: zero the external axis too.
constexpr std::uint8_t kHomeExternalAxis = 16;

}  // namespace

std::uint32_t OnJOGCmd(tagSysParams* sysParams, std::uint8_t, std::uint8_t* params, std::uint32_t& len, bool) {
  CMD_LOG("Command %s executed... \r\n", __func__);
  if (gHandTeachFlag != 0) {
    CMD_LOG("Command %s executed...error: gHandTeachFlag:%d  \r\n", __func__, gHandTeachFlag);
    // The teach move's command is cleared before the refusal, so hand teaching leaves no jog
    // command in place.
    gTeachMove.cmd = 0;
    return kRefused;
  }
  tagJOGCmd jog{};
  const bool taken = len >= sizeof jog;
  if (taken) std::memcpy(&jog, params, sizeof jog);
  // isJoint must be 0 or 1 and cmd must be 0..8; anything else is refused with length 0.
  if (!taken || jog.isJoint > 1 || jog.cmd > kMaxJogCommand) {
    CMD_LOG("Command %s executed...error: cmd.cmd invalid  \r\n", __func__);
    len = 0;
    return kRefused;
  }
  // A jog taken in drag teaching would run when drag ends.
  if (jog.cmd != 0 && (gServoMode != 0 || gIsHandGuiding != 0)) {
    CMD_LOG("Command %s executed...error: cmd:%d in drag teaching  \r\n", __func__, jog.cmd);
    return kRefused;
  }
  if (jog.cmd != 0 && IsRobotMoving()) {
    CMD_LOG("Command %s executed...error:  cmd:%d, IsRobotMoving:%d  \r\n", __func__, jog.cmd, 1);
    return kRefused;
  }

  // Command 0 is stored too. Only a nonzero command switches the profile mode to joint or
  // Cartesian jogging.
  sysParams->jogCmd = jog;
  gTeachMode = jog.cmd;
  if (jog.cmd != 0) {
    gRobotPrfMode = jog.isJoint == 1 ? kPrfJogJoint : kPrfJogCartesian;
    // When inch mode is on, both inch planners restart from their reset state for the new jog.
    if (sysParams->inchParams.isInch != 0) {
      gInchJoint.Reset();
      gInchCoord.Reset();
      CMD_LOG("Command %s executed... inch Reset  \r\n", __func__);
    }
    CMD_LOG("Command %s executed... gRobotPrfMode:%d  \r\n", __func__, gRobotPrfMode);
  }
  gCmdFinishFlag = 0;
  len = 0;
  return 0;
}

std::uint32_t OnHOMECmd(tagSysParams*, std::uint8_t, std::uint8_t* params, std::uint32_t&, bool) {
  gRobotPrfMode = kPrfHoming;
  const std::uint8_t mode = params[0];
  if ((mode & kHomeExternalAxis) != 0) {
    // Bit 16 is stripped off the joint mode. For example, mode 0x13 homes with joint mode 3 and
    // also asks the link to zero the external axis.
    g_single_joint_mode = static_cast<std::uint8_t>(mode & ~kHomeExternalAxis);
    std::uint32_t index = 0;
    ExterAxisRTU::setZeroPos(&index);
  } else {
    g_single_joint_mode = mode;
  }
  CMD_LOG("home OnHOMECmd: %d\n", mode);
  return 0;
}
