/*
 * Runs one inching step per key press, for a joint or for a Cartesian coordinate. Each control
 * cycle Inch either advances a running step or, while idle, reads the jog command, and on a rising
 * edge the subclass's PreDeal checks the step and plans it through PlanStep. While a step runs,
 * InchMoving takes the distance covered from Advance and writes the set point, directly for a
 * joint or through inverse kinematics for a pose. plan.noMotion is the idle flag, and Reset
 * returns to idle on completion, on a refused plan or on an alarm.
 */
#include "algs/src/PTP/teach/inch_teach.h"

#include <cmath>
#include <cstring>

#include "algs/src/PTP/teach/jog_command.h"
#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/PTP/profiles/traj_plan_7s.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kinematics/kinematics.h"
#include "algs/src/common/kinematics/kinematics_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/sys_params.h"

InchJoint gInchJoint;
InchCoord gInchCoord;

namespace {

constexpr double kMinStep = 1e-5;
constexpr unsigned kAlarmInchJointLimit = 30;
constexpr unsigned kAlarmInchSoftLimit = 18;
constexpr unsigned kAlarmInchSingular = 32;
constexpr unsigned kAlarmInchOutOfReach = 33;
// The alarm of a jog speed that cannot move the arm.
constexpr unsigned kAlarmJogParams = 26;

// The dispatch plans the profile types 0 to 2; any other is taken as the
// default seven-segment profile.
bool dispatchPlans() { return gAccType >= 0 && gAccType <= 2; }

// Indexes the joint record as an array from j1; axis is 0..3 here, as AxisOf gives for commands
// 1..8.
double jointOf(const JointTheta& joints, int axis) { return (&joints.j1)[axis]; }

}  // namespace

InchTeach::InchTeach() { Reset(); }

void InchTeach::Reset() {
  plan.noMotion = 1;
  cycleCount = 0;
}

void InchTeach::Inch() {
  // The command is read only while idle; previousCommand keeps its value from the press during the
  // step, so a key still held when the step ends gives no new edge.
  if (!IsIdle()) {
    InchMoving();
    return;
  }
  if (ConvertCommand() == 1) PreDeal();
}

int InchTeach::ConvertCommand() {
  command = gSysParams.jogCmd.cmd;
  int pressed = 0;
  // Only a change from 0 to an axis command counts; e.g. holding command 3 gives one positive step
  // of axis 1 until the command returns to 0.
  if (previousCommand == 0 && jog::IsAxisCommand(command)) {
    axis = static_cast<std::uint8_t>(jog::AxisOf(command));
    direction = jog::IsPositive(command) ? 1 : -1;
    startValue = jointOf(jog::MeasuredJoints(), axis);
    KernelLog("inch start. state:%d,axisIndex:%d,dir:%d \r\n", command, axis, direction);
    pressed = 1;
  }
  previousCommand = command;
  return pressed;
}

void InchTeach::PlanStep(double dist, float velocity, float acceleration) {
  jog::Speed speed{};
  // A step without speed would never end (or end in a division by zero).
  if (!jog::ScaledSpeed(velocity, acceleration, speed)) {
    Reset();
    return;
  }
  plan = TrajPlanData{};
  plan.dist = dist;
  plan.vMax = speed.velocity;
  plan.aMax = speed.acceleration;
  plan.aMaxDec = speed.acceleration;
  plan.jerk = speed.acceleration;
  plan.vStart = 0.0;
  plan.vEnd = 0.0;
  plan.period = gPeriodTime;
  // Profile types 0 to 2 go to TrajPlan, any other to TrajPlan7S; Advance makes the same choice
  // for the sampling call.
  const int result = dispatchPlans() ? TrajPlan(&plan) : TrajPlan7S(&plan);
  // A step that was not planned would be output whole in one cycle.
  if (result != 0 || !(plan.tTotal > 0.0) || !std::isfinite(plan.tTotal)) {
    KernelLog("inch plan error:%d dist:%1.3f tTotal:%1.3f\r\n", result, dist, plan.tTotal);
    Reset();
    AlarmSysSetBit(kAlarmJogParams, true);
    return;
  }
  plan.noMotion = 0;
  cycleCount = 0;
}

double InchTeach::Advance() {
  // Counting before sampling makes the first sample t = period; e.g. period 0.004 and tTotal 0.01
  // sample 0.004 and 0.008, then cycle 3 reaches 0.012 and returns the exact full distance.
  ++cycleCount;
  const double t = cycleCount * plan.period;
  if (t >= plan.tTotal) {
    const double s = plan.dist;
    Reset();
    return s;
  }
  return dispatchPlans() ? JointCalc(&plan, t) : JointCalc7S(&plan, t);
}

void InchJoint::PreDeal() {
  const double step = gSysParams.inchParams.distanceANG;
  plan.dist = step;
  if (std::fabs(step) < kMinStep) {
    Reset();
    return;
  }
  // Upper limits sit at gSoftLimitPara[axis], lower ones at gSoftLimitPara[4 + axis]; e.g. start
  // 10, step 5, direction −1 gives target 5, refused if under the lower limit.
  const double target = startValue + direction * step;
  if (target > gSoftLimitPara[axis] || target < gSoftLimitPara[4 + axis]) {
    Reset();
    AlarmSysSetBit(kAlarmInchJointLimit, true);
    return;
  }
  const tagJOGJointParams& params = gSysParams.jogJointParams;
  PlanStep(step, params.velocity[axis], params.acceleration[axis]);
}

void InchJoint::InchMoving() {
  const double s = Advance();
  gRobotAxisMove.nextPos[axis] = startValue + direction * s;
}

void InchCoord::PreDeal() {
  // x, y and z move by the distance step, r by the angle step.
  const double step = axis < 3 ? gSysParams.inchParams.distanceMM : gSysParams.inchParams.distanceANG;
  plan.dist = step;
  const WCSPosition pose = jog::MeasuredPose();
  // The pose is latched even for a step that is then dropped; each cycle offsets this latched
  // pose, not the live one.
  std::memcpy(startPose, &pose, sizeof startPose);
  // No limit test is made before planning; InverseCal checks each cycle's target in InchMoving.
  if (std::fabs(step) < kMinStep) {
    Reset();
    return;
  }
  const tagJOGCoordinateParams& params = gSysParams.jogCoordinateParams;
  PlanStep(step, params.velocity[axis], params.acceleration[axis]);
}

void InchCoord::InchMoving() {
  const double s = Advance();
  WCSPosition target;
  std::memcpy(&target, startPose, sizeof target);
  jog::Coordinate(target, axis) += direction * s;

  JointTheta joints = jog::MeasuredJoints();
  // j2 ≥ 0 keeps the right-handed solution, so the arm stays on the side it is on.
  const bool rightHanded = joints.j2 >= 0.0;
  switch (InverseCal(&target, rightHanded, &joints, kCheckSingularity, &gToolParams, &gLocalParams)) {
    case kKinOk:
      std::memcpy(gRobotAxisMove.nextPos, &joints, sizeof gRobotAxisMove.nextPos);
      break;
    // Each failure ends the step at once with its own alarm, leaving the set point at its last
    // value.
    case kKinSoftLimit:
      Reset();
      AlarmSysSetBit(kAlarmInchSoftLimit, true);
      KernelLog("inch ERR_PLAN_INV_LIMIT \r\n");
      break;
    case kKinSingular:
      Reset();
      AlarmSysSetBit(kAlarmInchSingular, true);
      KernelLog("inch ERR_MOVE_INV_SINGULARITY \r\n");
      break;
    case kKinOutOfReach:
      Reset();
      AlarmSysSetBit(kAlarmInchOutOfReach, true);
      KernelLog("inch ERR_MOVE_INV_CALC \r\n");
      break;
    default:
      break;
  }
}
