/*
 * Pre-deal of a joint move. It reads the command's motion snapshot, refuses conveyor-referenced
 * moves and checks the pre-processing joints against the soft limits. It then scales the per-joint
 * limits, resolves the target, and plans the shared profile and the parallel outputs along its
 * length. A refusal leaves the entry partly filled and the command finished.
 */
#include "algs/src/PTP/planners/joint/joint_planner.h"

#include <cstring>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/planners/joint/joint_profile.h"
#include "algs/src/PTP/planners/joint/joint_target.h"
#include "algs/src/PTP/planners/shared/parallel_outputs.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/motion_state.h"

namespace {

constexpr unsigned kAlarmConveyor = 107;
constexpr unsigned kAlarmJointLimit = 18;
constexpr unsigned kAlarmLimits = 26;

void logParallelOutputs(const PreDealData* entry) {
  const PackedParallelOutputs& po = entry->parallel;
  if (po.poFlag == 0) return;
  KernelLog("poCmdW2 parallelCmdCount:%u poFlag:%u\r\n", static_cast<unsigned>(po.count),
            static_cast<unsigned>(po.poFlag));
  // The logged count is clamped to the array size, so a larger count logs no further outputs.
  const int count = po.count < kMaxPackedParallelOutputs ? po.count : kMaxPackedParallelOutputs;
  for (int i = 0; i < count; ++i) {
    const tagParallelOutputCmd out = po.outputs[i];
    KernelLog("poCmdW2 IOPeriodCount:%u i:%u\r\n", static_cast<unsigned>(entry->poTriggerCycles[i]),
              static_cast<unsigned>(i));
    KernelLog(" poCmdW2 poCmd[%d],ratio:%d,address:%u,level:%d\r\n", i, static_cast<int>(out.ratio),
              static_cast<unsigned>(out.address), static_cast<int>(out.level));
  }
}

}  // namespace

void MOVJPreDeal(PackedBaseCmd* cmd, PreDealData* last, PreDealData* entry) {
  const PackedMotion motion = ReadPackedMotion(cmd);
  entry->externalToolFlag = motion.eCPFlag;
  entry->loadFlag = motion.loadFlag;
  // The flags are stored before any refusal, so they are set even on a refused move.
  if (motion.refSysFlag != 0) return RefuseMove(kAlarmConveyor);

  double start[kJointCount] = {gPreDealPos.joint.j1, gPreDealPos.joint.j2, gPreDealPos.joint.j3, gPreDealPos.joint.j4};
  if (!JointsWithinSoftLimits(start)) return RefuseMove(kAlarmJointLimit);
  // initialPos must be stored before PlanJointProfile, which measures each joint's distance from
  // it.
  std::memcpy(entry->jointMove.initialPos, start, sizeof start);
  TrajPlanData jointData[kJointCount] = {};
  if (!JointLimits(motion.ptpParams, jointData)) return RefuseMove(kAlarmLimits);

  double target[kJointCount];
  if (!JointMoveTarget(motion, target, &entry->targetPose)) {
    gCmdFinishFlag = 1;  // the alarm is raised
    return;
  }
  std::memcpy(entry->targetAngle, target, sizeof target);

  // False means no joint moves; the parallel outputs are then not planned.
  if (!PlanJointProfile(JointPlanKind::kPreDeal, entry, last, jointData, target, motion)) return;
  ParallelIOPredeal(&entry->trajPlan, entry, entry->trajPlan.dist);
  logParallelOutputs(entry);
}
