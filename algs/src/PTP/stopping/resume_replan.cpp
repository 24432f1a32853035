/*
 * Rebuilds a stopped entry so that resuming the queue finishes it. Jumps and joint moves go back
 * through their own pre-deal. Lines go through the joint pre-deal and take the joint motion type.
 * Arcs and circles first have their packed command rewritten by ArcAsJointMove into a joint move
 * to their end pose. Packed bodies are raw bytes, copied in and out with memcpy.
 */
#include "algs/src/PTP/stopping/resume_replan.h"

#include <cstring>

#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/PTP/planners/joint/joint_planner.h"
#include "algs/src/PTP/planners/jump/jump_planner.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kinematics/frames.h"

namespace {

constexpr std::uint8_t kJointMoveToPose = 1;

template <typename ArcBody>
void copyArcMotion(const std::uint8_t* body, const WCSPosition& target, PackedPTPBody* ptp) {
  ArcBody arc;  // packed: read out whole, then field by field
  std::memcpy(&arc, body, sizeof arc);
  ptp->armOrientation = arc.armOrientation;
  ptp->transition = arc.transition;
  ptp->ptpParams = arc.ptpParams;
  ptp->localParams = arc.localParams;
  ptp->toolParams = arc.toolParams;
  ptp->ecpParams = arc.ecpParams;
  ptp->parallel = PackedParallelOutputs{};
  ptp->refSysFlag = arc.refSysFlag;
  ptp->eCPFlag = arc.eCPFlag;
  ptp->loadFlag = arc.loadFlag;
  ptp->loadParams = arc.loadParams;
  ptp->loadFullParams = arc.loadFullParams;
  ptp->cmd = tagPTPCmd{kJointMoveToPose, static_cast<float>(target.x), static_cast<float>(target.y),
                       static_cast<float>(target.z), static_cast<float>(target.r)};
}

// The user frame of a packed arc or circle (both bodies keep it in one place).
tagLocalParams userFrameOf(const PackedBaseCmd& cmd) {
  PackedARCBody arc;
  std::memcpy(&arc, cmd.body.bytes, sizeof arc);
  return arc.localParams;
}

// Where an arc or circle entry ends, in its command's user frame: the arc
// command's end pose; for a circle the end of its path (its end pose only
// fixes the plane).
WCSPosition endPoseOf(const PreDealData& entry) {
  if (entry.packedCmd.type == kPackedCircle) {
    const tagLocalParams frame = userFrameOf(entry.packedCmd);
    WCSPosition local;
    const WCSPosition base = entry.targetPose;
    // The circle's targetPose is in base coordinates, so it is converted into the command's user
    // frame, the frame ArcAsJointMove's target is given in.
    CalCordToLocal(&base, &local, &frame);
    return local;
  }
  PackedARCBody arc;
  std::memcpy(&arc, entry.packedCmd.body.bytes, sizeof arc);
  const tagARCPoint end = arc.cmd.toPoint;
  return WCSPosition{end.x, end.y, end.z, end.r};
}

void replanAsJointMove(PreDealData* entry) {
  KernelLog("SmoothStopS : MOVJPreDealTemp  \r\n");
  MOVJPreDealTemp(&entry->packedCmd, nullptr, entry);
  // The motion type changes only after the pre-deal, so MOVJPreDealTemp runs while the entry still
  // carries the line's type.
  entry->motionType = kMotionMovJXYZ;
}

void replanArcAsJointMove(PreDealData* entry, const char* log) {
  KernelLog("%s", log);
  // Every call shares this one buffer and overwrites it; the entry keeps its own copy through the
  // assignment below.
  static PackedBaseCmd converted;  // 2 KiB: kept off the cycle's stack
  // endPoseOf reads entry->packedCmd, so it must run before that command is overwritten on the
  // next line.
  ArcAsJointMove(entry->packedCmd, endPoseOf(*entry), &converted);
  entry->packedCmd = converted;
  entry->type = kPackedPTP;
  entry->motionType = kMotionMovJXYZ;
  MOVJPreDealTemp(&entry->packedCmd, nullptr, entry);
}

}  // namespace

void ArcAsJointMove(const PackedBaseCmd& cmd, const WCSPosition& target, PackedBaseCmd* out) {
  // Zeroing first leaves every field not set below, including unused body bytes, at zero.
  // queuedCmdIndex carries the original command's index over to the converted one.
  std::memset(out, 0, sizeof *out);
  out->type = kPackedPTP;
  out->queuedCmdIndex = cmd.queuedCmdIndex;
  PackedPTPBody ptp;
  std::memset(&ptp, 0, sizeof ptp);
  // Circle and arc bodies have different layouts, so the template reads the struct that matches
  // cmd.type; any type other than a circle is read as an arc.
  if (cmd.type == kPackedCircle) {
    copyArcMotion<PackedCircleBody>(cmd.body.bytes, target, &ptp);
  } else {
    copyArcMotion<PackedARCBody>(cmd.body.bytes, target, &ptp);
  }
  std::memcpy(out->body.bytes, &ptp, sizeof ptp);
}

void ReplanForResume(PreDealData* entry) {
  switch (entry->motionType) {
    case kMotionJumpXYZ:
    case kMotionJumpAngle:
      KernelLog("SmoothStopS : JUMPPreDealTemp  \r\n");
      JUMPPreDealTemp(&entry->packedCmd, entry);
      return;
    case kMotionMovJXYZ:
    case kMotionMovJAngle:
    case kMotionMovJAngleInc:
    case kMotionMovJXYZInc:
      KernelLog("SmoothStopS : MOVJPreDealTemp  \r\n");
      MOVJPreDealTemp(&entry->packedCmd, nullptr, entry);
      return;
    case kMotionMovLXYZ:
    case kMotionMovLAngle:
    case kMotionMovLXYZInc:
      replanAsJointMove(entry);
      return;
    case kMotionArc:
      replanArcAsJointMove(entry, " ESkin Pause or Collision while MOVC_XYZ transition  \r\n");
      return;
    case kMotionCircle:
      replanArcAsJointMove(entry, " ESkin Pause or Collision while Circle_XYZ transition  \r\n");
      return;
    default:
      return;
  }
}
