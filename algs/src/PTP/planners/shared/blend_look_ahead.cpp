/*
 * Looks through the queue of waiting commands for the motion that follows a re-planned entry. It
 * caps the entry's blend time at that motion's acceleration time when both use the same tool and
 * user frames.
 */
#include "algs/src/PTP/planners/shared/blend_look_ahead.h"

#include <cmath>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/common/kernel/ring_buffer.h"

namespace {

// The tolerance is applied to each of x, y, z and r.
constexpr double kFrameTolerance = 1e-5;

bool sameFrame(const tagCoordParamsFull& a, const tagCoordParamsFull& b) {
  // Both sides are compared as double, so a mixed float/double frame still matches within the
  // tolerance.
  return std::fabs(static_cast<double>(a.x) - b.x) <= kFrameTolerance &&
         std::fabs(static_cast<double>(a.y) - b.y) <= kFrameTolerance &&
         std::fabs(static_cast<double>(a.z) - b.z) <= kFrameTolerance &&
         std::fabs(static_cast<double>(a.r) - b.r) <= kFrameTolerance;
}

// The waiting motion the entry may blend into, or null.
const PreDealData* waitingMotion() {
  const std::uint32_t count = gPreDealDataQueue.count;
  // Indices run from the read position. The loop stops at the ring's count or its capacity,
  // whichever is smaller.
  for (std::uint32_t k = 0; k < count && k < gPreDealDataQueue.capacity; ++k) {
    const auto* e = reinterpret_cast<const PreDealData*>(RingBufferAt(&gPreDealDataQueue, k));
    switch (e->type) {
      case kPackedPTP:
        return e->motionType == kMotionMovJXYZ || e->motionType == kMotionMovLXYZ ? e : nullptr;
      case kPackedARC:
      case kPackedCircle:
        return e;
      case kPackedWait:
      case kPackedTrig:
      case kPackedIODO:
        return nullptr;
      // Any other packed type is passed over, and the search goes on.
      default:
        break;
    }
  }
  return nullptr;
}

}  // namespace

void LowerBlendTimeToWaitingMotion(PreDealData* entry, const tagToolParams& tool, const tagLocalParams& user) {
  // An empty queue leaves the blend time unchanged.
  if (gPreDealDataQueue.isEmpty != 0 || gPreDealDataQueue.count == 0) return;
  const PreDealData* next = waitingMotion();
  if (next == nullptr || !sameFrame(next->toolParams, tool) || !sameFrame(next->localParams, user)) return;
  // The blend time is only lowered, never raised. For example, 0.3 s with tAcc 0.2 s becomes 0.2
  // s.
  if (entry->blendTime > next->trajPlan.tAcc) entry->blendTime = next->trajPlan.tAcc;
}
