// Pre-processing of moves and the dispatch by command type.
#include <cstring>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/PTP/pipeline/pre_deal.h"
#include "algs/src/PTP/pipeline/ring_entries.h"
#include "algs/src/PTP/planners/arc/arc_planner.h"
#include "algs/src/PTP/planners/circle/circle_planner.h"
#include "algs/src/PTP/planners/joint/joint_planner.h"
#include "algs/src/PTP/planners/jump/jump_planner.h"
#include "algs/src/PTP/planners/line/line_planner.h"
#include "algs/src/PTP/planners/shared/excit_plan.h"
#include "algs/src/PTP/planners/shared/packed_motion.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/motion_state.h"

namespace {

constexpr unsigned kAlarmUnknownPtpMode = 25;

// This is null when the ring is empty or the walk finds no predecessor, because
// SearchLastMotionPreDealData leaves prev untouched then.
PreDealData* PreviousMotion(tagRingBuffer* preDeal) {
  PreDealData* prev = nullptr;
  if (preDeal->isEmpty == 0) SearchLastMotionPreDealData(preDeal, &prev);
  return prev;
}

// What every planned move carries besides its plan: the frames it was
// planned in and the ten load words, each copied by name; the look-ahead pose
// is now expressed in the move's frames.
void CopyFrames(const PackedMotion& motion, const PackedBaseCmd* cmd, std::size_t wordsAt, PreDealData* entry) {
  entry->toolParams = motion.toolParams;
  entry->localParams = motion.localParams;
  entry->stationToolParams = motion.ecpParams;
  // The words are copied raw from byte offset wordsAt of the command, which differs between the
  // point-to-point and the arc or circle body.
  std::memcpy(entry->plannerWords, reinterpret_cast<const std::uint8_t*>(cmd) + wordsAt, sizeof entry->plannerWords);
  // gPreDealPos frames change only after the planner has run, so this entry is planned with the
  // look-ahead frames as they were, and later commands start from this move's frames.
  gPreDealPos.localParams = motion.localParams;
  gPreDealPos.toolParams = motion.toolParams;
}

}  // namespace

void PreDealPTPCmd(PackedBaseCmd* cmd, tagRingBuffer* preDeal, PreDealData* entry) {
  PreDealData* prev = PreviousMotion(preDeal);
  const PackedMotion motion = ReadPackedMotion(cmd);
  // The parallel outputs are copied for every mode, even an unknown one that returns below.
  entry->parallel = cmd->body.ptp.parallel;
  const std::uint8_t mode = motion.ptpCmd.ptpMode;
  switch (mode) {
    case kMotionJumpXYZ:
    // Jump modes set no transition and get no predecessor, so the entry keeps the transition it
    // already holds: 0 from the intake's clear, or the ring copy's value in the re-plan pass.
    case kMotionJumpAngle:
      JUMPPreDeal(cmd, entry);
      entry->armOrientation = motion.arm ? 1 : 0;
      break;
    case kMotionMovJXYZ:
    case kMotionMovJAngle:
    case kMotionMovJAngleInc:
    case kMotionMovJXYZInc:
      entry->transition = motion.transition;
      MOVJPreDeal(cmd, prev, entry);
      entry->armOrientation = motion.arm ? 1 : 0;
      break;
    // Linear modes leave armOrientation as the entry already holds it.
    case kMotionMovLXYZ:
    case kMotionMovLAngle:
    case kMotionMovLXYZInc:
      entry->transition = motion.transition;
      MOVLPreDeal(cmd, prev, entry);
      break;
    // Mode 9 is accepted without planning, and the entry still gets its motion type and frames.
    case kMotionJumpMovLXYZ:
      break;
    // On an unknown mode the motion type and frames stay unwritten, and the callers test
    // AlarmSysCheck before the entry can reach the ring.
    default:
      AlarmSysSetBit(kAlarmUnknownPtpMode, true);
      KernelLog("PreDealPTPCmd type:%d \r\n", mode);
      gCmdFinishFlag = 1;
      return;
  }
  // The motion type is the PTP mode unchanged, which is why MotionKind's first ten values match
  // the modes.
  entry->motionType = mode;
  CopyFrames(motion, cmd, kPTPPlannerWordsAt, entry);
}

namespace {

using ArcPlanner = void (*)(PackedBaseCmd*, PreDealData*, PreDealData*);

// The arc and the circle differ only in planner and motion type; the transition is stored before
// the planner runs, so the planner can read it from the entry.
void PreDealArcLike(PackedBaseCmd* cmd, tagRingBuffer* preDeal, PreDealData* entry, ArcPlanner planner,
                    std::uint32_t motionType) {
  PreDealData* prev = PreviousMotion(preDeal);
  const PackedMotion motion = ReadPackedMotion(cmd);
  entry->transition = motion.transition;
  planner(cmd, prev, entry);
  entry->motionType = motionType;
  entry->armOrientation = motion.arm ? 1 : 0;
  CopyFrames(motion, cmd, kArcPlannerWordsAt, entry);
}

}  // namespace

void PreDealARCCmd(PackedBaseCmd* cmd, tagRingBuffer* preDeal, PreDealData* entry) {
  PreDealArcLike(cmd, preDeal, entry, &MOVCPreDeal, kMotionArc);
}

void PreDealCircleCmd(PackedBaseCmd* cmd, tagRingBuffer* preDeal, PreDealData* entry) {
  PreDealArcLike(cmd, preDeal, entry, &CirclePreDeal, kMotionCircle);
}

// The intake adds the result to its per-call count and stops at two; the re-plan pass ignores it.
// Frame changes count as well, although they plan nothing.
int PreDealByType(PackedBaseCmd* cmd, tagRingBuffer* preDeal, PreDealData* entry) {
  switch (cmd->type) {
    case kPackedPTP:
      PreDealPTPCmd(cmd, preDeal, entry);
      return 1;
    case kPackedARC:
      PreDealARCCmd(cmd, preDeal, entry);
      return 1;
    case kPackedCircle:
      PreDealCircleCmd(cmd, preDeal, entry);
      return 1;
    case kPackedExcit:
      ExcitPreDeal(cmd, entry);
      entry->motionType = kMotionExcit;
      return 1;
    case kPackedExcitZ:
      ExcitZPreDeal(cmd, entry);
      entry->motionType = kMotionExcitZ;
      return 1;
    case kPackedLocalParams:
      PreDealLocalParamsCmd(cmd);
      return 1;
    case kPackedToolParams:
      PreDealToolParamsCmd(cmd);
      return 1;
    default:
      // Type 3 and everything that needs no plan pass through unchanged.
      return 0;
  }
}
