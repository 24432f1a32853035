// Look-ahead for blend partners in the pre-processed ring.
#include "algs/src/PTP/pipeline/look_ahead.h"

#include <cmath>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/PTP/pipeline/ring_entries.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/motion_state.h"

namespace {

// Largest difference allowed between matching frame offsets of two moves.
constexpr double kFrameTolerance = 1e-05;

// Both floats are widened to double before the difference is taken.
bool Near(float a, float b) { return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= kFrameTolerance; }

// Only the four offsets are compared, so frames with different indices but the same offsets match.
bool SameFrame(const tagCoordParamsFull& a, const tagCoordParamsFull& b) {
  return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z) && Near(a.r, b.r);
}

// A partner runs in the same frames (indices are not compared) on a fixed-speed profile.
bool Fits(const PreDealData& candidate, const PreDealData& before) {
  return SameFrame(candidate.toolParams, before.toolParams) && SameFrame(candidate.localParams, before.localParams) &&
         candidate.trajPlan.variableSpeed == 0;
}

// Accepts any motion type that IsMotiontypeBelongto puts in class 0 or 1. This is wider than
// IsJointOrLinear, which accepts only the two XYZ types.
bool IsJointOrLinearClass(std::uint32_t motionType) {
  const int t = static_cast<int>(motionType);
  return IsMotiontypeBelongto(t, 0) != 0 || IsMotiontypeBelongto(t, 1) != 0;
}

bool IsJointOrLinear(std::uint32_t motionType) { return motionType == kMotionMovJXYZ || motionType == kMotionMovLXYZ; }

// kEnd stops the search, with no partner found; kSkip passes over entries that do not interrupt
// motion.
enum class Walk { kCandidate, kEnd, kSkip };

// What an entry means to the walk; `ptpOk` decides point-to-point modes.
Walk Classify(const PreDealData& e, bool (*ptpOk)(std::uint32_t)) {
  // A point-to-point entry whose mode the filter rejects ends the search rather than being
  // skipped. Group outputs, frame changes and the other types fall to the default and are skipped.
  switch (e.type) {
    case kPackedPTP:
      return ptpOk(e.motionType) ? Walk::kCandidate : Walk::kEnd;
    case kPackedNoPlan:
    case kPackedARC:
    case kPackedCircle:
      return Walk::kCandidate;
    case kPackedWait:
    case kPackedTrig:
    case kPackedIODO:
      return Walk::kEnd;
    default:
      return Walk::kSkip;
  }
}

// Position of the first candidate from `from` on, or -1.
int FindCandidate(const tagRingBuffer* preDeal, std::uint32_t from, bool (*ptpOk)(std::uint32_t)) {
  // Positions count from the ring's head, and the count is read once at the start.
  const std::uint32_t count = preDeal->count;
  for (std::uint32_t k = from; k < count; ++k) {
    const Walk w = Classify(*PreDealAt(preDeal, k), ptpOk);
    if (w == Walk::kCandidate) return static_cast<int>(k);
    if (w == Walk::kEnd) return -1;
  }
  return -1;
}

}  // namespace

// The pointer is cleared first, so every early return leaves no partner. Only the first candidate
// is tried: if its frames or speed mode do not fit, the search does not look further.
void SerchNextMotionCmd(tagRingBuffer* preDeal) {
  gpNextPreDealData = nullptr;
  const PreDealData& cur = gPreDealData;
  if (cur.transition == 0 || gPauseCmdFlag != 0) return;
  const bool blends = (cur.type == kPackedPTP && IsJointOrLinearClass(cur.motionType)) || cur.type == kPackedARC ||
                      cur.type == kPackedCircle;
  if (!blends) return;
  // The search starts at position 0, the head of the ring, because the current entry has already
  // been dequeued.
  const int k = FindCandidate(preDeal, 0, &IsJointOrLinearClass);
  if (k < 0) return;
  PreDealData* next = PreDealAt(preDeal, static_cast<std::uint32_t>(k));
  if (Fits(*next, cur)) gpNextPreDealData = next;
}

// Works like SerchNextMotionCmd, but with the narrower point-to-point filter and a second search
// after the partner. The third entry must fit the partner, not the current entry.
void SerchThirdMotionCmd(tagRingBuffer* preDeal) {
  gpNextPreDealData = nullptr;
  gpThirdPreDealData = nullptr;
  const PreDealData& cur = gPreDealData;
  if (cur.transition == 0 || gPauseCmdFlag != 0) return;
  const bool blends = (cur.type == kPackedPTP && IsJointOrLinear(cur.motionType)) || cur.type == kPackedARC ||
                      cur.type == kPackedCircle;
  if (!blends) return;
  const int k = FindCandidate(preDeal, 0, &IsJointOrLinear);
  if (k < 0) return;
  PreDealData* next = PreDealAt(preDeal, static_cast<std::uint32_t>(k));
  // Without a fitting partner, both pointers stay null.
  if (!Fits(*next, cur)) return;
  gpNextPreDealData = next;
  // The second search starts just after the partner's position, so it cannot find the partner
  // again.
  const int k3 = FindCandidate(preDeal, static_cast<std::uint32_t>(k) + 1, &IsJointOrLinear);
  if (k3 < 0) return;
  PreDealData* third = PreDealAt(preDeal, static_cast<std::uint32_t>(k3));
  if (Fits(*third, *next)) gpThirdPreDealData = third;
}
