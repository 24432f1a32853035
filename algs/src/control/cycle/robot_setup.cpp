/*
 * Loads the robot's kernel state from the raw parameter block in gScaraParams and brings the
 * interpolation and drive records to their start-up values. InitialSCARA samples the drives'
 * actual positions, then runs InitRobot, switches servo shaping off and runs InitInterpolation,
 * and last writes the block's gear, scale and encoder words into the four joints of the axes
 * group. InitRobot copies the block's groups into the global parameters and sets the motion
 * switches at its end, because the controller shaping switch and the profile-type rule read them.
 */
#include "algs/src/control/cycle/robot_setup.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "algs/src/PTP/path/dynamic_optimal.h"
#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/common/kernel/conveyor_state.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/conveyor_track_filter.h"
#include "algs/src/control/cycle/cycle_log.h"
#include "lib/common/protocol/robot_param_block.h"

namespace {

constexpr double kSetupPeriod = 0.004;
constexpr double kEncoderFilterScale = 4294967296.0;  // 2^32
constexpr std::uint8_t kNoTriggerKind = 2;
constexpr std::uint32_t kFilterWord0 = 1000u | (1000u << 16);
constexpr std::uint32_t kFilterWord1 = 2u | (2u << 16);

// Block copies gScaraParams byte for byte, so the two must be the same size; a mismatch stops the
// build instead of truncating or overrunning the copy.
static_assert(sizeof(RobotParamBlock) == sizeof gScaraParams);

RobotParamBlock Block() {
  RobotParamBlock block;
  std::memcpy(&block, gScaraParams, sizeof block);
  return block;
}

// The profile type the kernel can run with the switches in force.
void ApplyProfileTypeRule() {
  // Type 1 replaces any type above 2, type 0 while dynamic optimisation is on, and any type while
  // true motion is on. For example, accType 0 with dynamicOptimal 1 becomes 1, while accType 2
  // with both switches off stays 2.
  if (gAccType > 2 || (gAccType == 0 && gDynamicOptimal != 0) || gUsingTrueMotion != 0) gAccType = 1;
}

}  // namespace

void InitRobot() {
  const RobotParamBlock block = Block();
  std::memset(gSysParams.deviceSN, 0, sizeof gSysParams.deviceSN);
  std::memset(gSysParams.deviceName, 0, sizeof gSysParams.deviceName);
  std::memcpy(gSysParams.deviceSN, "00000001", 8);
  std::memcpy(gSysParams.deviceName, "Scara", 5);
  gSysParams.runQueuedCmd = 0;

  // The soft limits share one array: joint maxima from index 0, minima from index 4, and the
  // minimum absolute joint-2 value at index 8.
  std::memcpy(&gSoftLimitPara[0], block.jointMax, sizeof block.jointMax);
  std::memcpy(&gSoftLimitPara[4], block.jointMin, sizeof block.jointMin);
  gSoftLimitPara[8] = block.minAbsJoint2;
  for (int j = 0; j < 4; ++j) gAxisSpeedOver[j] = block.overSpeedRpm[j];

  gSysParams.resetWord = block.resetWord;
  gSysParams.localParams = block.userFrame;
  gSysParams.toolParams = block.toolFrame;
  gSysParams.speedFactorRatio = block.speedFactor;
  gSysParams.speedFactorRatioCopy = block.speedFactor;
  gSysParams.jogJointParams = block.jogJoint;
  gSysParams.jogCoordinateParams = block.jogCoordinate;
  gSysParams.jogCommonParams = block.jogCommon;
  gSysParams.ptpParams.common = block.ptpCommon;
  gSysParams.ptpParams.joint = block.ptpJoint;
  gSysParams.ptpParams.coordinate = block.ptpCoordinate;
  gSysParams.ptpParams.jump = block.jump;
  gSysParams.ptpParams.jump2 = block.jump2;

  // The limits' jerk groups take their acceleration groups.
  gJointSpAcJkLimit = block.ptpJoint;
  std::memcpy(gJointSpAcJkLimit.jerk, gJointSpAcJkLimit.acceleration, sizeof gJointSpAcJkLimit.jerk);
  gCoorSpAcJkLimit = block.ptpCoordinate;
  gCoorSpAcJkLimit.xyzJerk = gCoorSpAcJkLimit.xyzAcceleration;
  gCoorSpAcJkLimit.rJerk = gCoorSpAcJkLimit.rAcceleration;

  std::memcpy(gSimulatedFlag, block.simulated, sizeof gSimulatedFlag);
  // These two groups must be loaded before the coupling ratio below, which divides one by the
  // other.
  std::memcpy(gScaraMechPara, block.mechanism, sizeof gScaraMechPara);
  std::memcpy(gJointPara, block.jointPara, sizeof gJointPara);

  // Coupling is only ever switched off here; its ratio is kept for a later switch-on.
  if (gCouplFlag[3] != 0) gRatioCompToThreeFromFour = gScaraMechPara[2] / gJointPara[0];
  std::memset(gCouplFlag, 0, sizeof gCouplFlag);

  const WCSPosition pose{400.0, 0.0, 0.0, 0.0};
  const JointTheta joints{};
  std::memcpy(&gSysParams.pose, &pose, sizeof pose);
  std::memcpy(&gSysParams.joint, &joints, sizeof joints);

  InitDynParam();

  gUsingTrueMotion = block.usingTrueMotion;
  gDynamicOptimal = block.dynamicOptimal;
  gAccType = block.accType;
  gTorqueFeedforward = block.torqueFeedforward;
  gInputECP = block.inputECP;
  gInputShapingFreq = block.inputShapingFreq;
  gInputShapingDamp = block.inputShapingDamp;
  std::memcpy(gPoseTemplate, block.poseTemplate, sizeof gPoseTemplate);

  // Controller shaping is on only for a positive frequency; 0 or below switches it off and clears
  // the shaper delay.
  ControllerShapingSwitch(gInputShapingFreq > 0);
  // Runs after gAccType and the switches it tests are loaded, so the block's type is corrected
  // before any move uses it.
  ApplyProfileTypeRule();
}

void ControllerShapingSwitch(bool on) {
  if (on) {
    gInputShaping = 1;
    // Each joint's shaper is set from the damping, the frequency as a double and the 4 ms set-up
    // period.
    const ShapCmdTypedef cmd{gInputShapingDamp, static_cast<double>(gInputShapingFreq), kSetupPeriod};
    for (int n = 0; n < 4; ++n) vInitShape(n, cmd);
    CYCLE_INFO("ControllerShapingSwitch ON");
  } else {
    gInputShaping = 0;
    strLocalVar[0].delay2 = 0;
    CYCLE_INFO("ControllerShapingSwitch OFF");
  }
}

void ServoShapingSwitch(AxesGroupRef* axesGroup, bool on) {
  // Switching on touches no record; switching off with a null record only logs.
  if (axesGroup != nullptr && !on) {
    for (int j = 0; j < 2; ++j) {
      // Only joints 1 and 2 (indices 0 and 1) get the fixed filter words; joints 3 and 4 keep
      // theirs.
      axesGroup->m_Joints[j].m_FilterWord[0] = kFilterWord0;
      axesGroup->m_Joints[j].m_FilterWord[1] = kFilterWord1;
    }
    // The drive side reads the flag on its own thread: the filter words
    // above are published with it.
    std::atomic_ref<std::uint32_t>(axesGroup->m_ParamWriteRequest).store(1, std::memory_order_release);
  }
  CYCLE_INFO("ServoShapingSwitch: %d", on ? 1 : 0);
}

void ReadInitialPose() {}

void InitInterpolation() {
  gRobotPrfMode = kPrfIdle;
  gCmdFinishFlag = 1;
  gPauseCmdFlag = 0;
  gStartAfterStop = 0;
  gHandTeachFlag = 1;
  gDriverResetFlag = 0;
  gPeriodCount = 0;
  gTeachMove = {};
  // Only the speeds are cleared; the commanded positions stay as they were.
  for (double& v : gRobotAxisMove.nextVel) v = 0.0;
  gPeriodTime = kSetupPeriod;
  // The tracked conveyor's copy, as a conveyor stop leaves it: a configured
  // conveyor (gConveyor) keeps its trigger kind.
  gConveyor0.dataSource = kNoTriggerKind;
  // Every encoder filter is reset with the 2^32 scale and the set-up period.
  for (CEncoderFilter& filter : gEncoderFilter) filter.set(false, kEncoderFilterScale, 0.0, kSetupPeriod);
}

void InitialSCARA(AxesGroupRef* axesGroup) {
  if (axesGroup != nullptr) {
    // The drives' actual positions are sampled before InitRobot runs.
    for (int j = 0; j < 4; ++j) gServoFeedBack[j].position = axesGroup->m_Joints[j].m_ActPosition;
  }
  InitRobot();
  ServoShapingSwitch(axesGroup, false);
  ReadInitialPose();
  InitInterpolation();

  // The block is read again here because InitRobot keeps its copy local.
  const RobotParamBlock block = Block();
  if (axesGroup != nullptr) {
    for (int j = 0; j < 4; ++j) {
      AxesGroupJoint& joint = axesGroup->m_Joints[j];
      joint.m_GearNum = block.gearNum[j];
      joint.m_GearDen = block.gearDen[j];
      joint.m_PosScaleNum = block.posScaleNum[j];
      joint.m_PosScaleDen = block.posScaleDen[j];
      joint.m_EncoderResolution = block.encoderResolution[j];
      joint.m_DriveWord = block.driveWord[j];
      joint.m_Simulated = block.simulated[j];
    }
  }
  // The adjust group is copied even without a record.
  std::memcpy(gSysParams.adjust, block.adjust, sizeof gSysParams.adjust);
}
