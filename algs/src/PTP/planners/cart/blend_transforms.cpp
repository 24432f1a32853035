// The following move's share of the set point while the running move blends into it.
#include "algs/src/PTP/path/arc_point.h"
#include "algs/src/PTP/path/blending.h"
#include "algs/src/PTP/path/circle_geometry.h"
#include "algs/src/PTP/path/input_shaping.h"
#include "algs/src/PTP/pipeline/motion_kind.h"
#include "algs/src/PTP/planners/cart/path_transforms.h"
#include "algs/src/PTP/profiles/traj_plan.h"
#include "algs/src/common/kernel/alarms.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kinematics/kinematics_constants.h"

namespace {

// Profile position of the following entry at tn, shaped on channel 1.
double nextProgress(double tn, PreDealData* next) {
  // The following entry's profile position at tn, filtered in place when input shaping is on.
  double s = JointCalcNext(&next->trajPlan, tn);
  if (gInputShaping) vCalcInputShaping(1, s, &s);
  return s;
}

// With true motion the blending object carries the pose, except behind a
// full circle or a joint move to a Cartesian target.
bool takeBlendingPose(double tn, const PreDealData& cur, WCSPosition* pose) {
  // Returns false, so the share is computed here instead, when true motion is off or the running
  // move is a full circle or a joint move to a Cartesian target.
  if (!gUsingTrueMotion || cur.motionType == kMotionCircle || cur.motionType == kMotionMovJXYZ) return false;
  double out[6] = {};
  blendSeg.getCartPos(tn, out);
  pose->x = out[0];
  pose->y = out[1];
  pose->z = out[2];
  pose->r = out[3] * kRadToDeg;
  return true;
}

// Arc angle for profile position s: s * arcShare is the arc length, divided by the radius. For
// example, s 50, share 0.6 and radius 100 give 0.3 rad. A radius of 0 or less gives 0 instead of
// dividing.
double arcAngleAt(const PreDealData& e, double s) { return e.arcRadius > 0.0 ? s * e.arcShare / e.arcRadius : 0.0; }

void addTo(const WCSPosition& d, WCSPosition* pose) {
  pose->x += d.x;
  pose->y += d.y;
  pose->z += d.z;
  pose->r += d.r;
}

using PointFn = void (*)(WCSPosition, MATRIX3D_STR, VECTOR3D_STR, double, double, double, WCSPosition*);
using ShiftFn = void (*)(MATRIX3D_STR, VECTOR3D_STR, double, double, double, WCSPosition*);

// The arc or circle `next` at s: absolute behind a type-1 joint move, else added.
void curvedShare(double s, const PreDealData& cur, const PreDealData& next, PointFn point, ShiftFn shift,
                 WCSPosition* pose) {
  const double phi = arcAngleAt(next, s);
  const double dr = s * next.arcDeltaR;
  // Behind a joint move to a Cartesian target the pose is replaced by the absolute point;
  // otherwise only the displacement from next's start is added to the running move's pose.
  if (cur.motionType == kMotionMovJXYZ) {
    point(next.arcOrigin, next.arcRotation, next.arcCentre, next.arcRadius, phi, dr, pose);
    return;
  }
  WCSPosition d;
  shift(next.arcRotation, next.arcCentre, next.arcRadius, phi, dr, &d);
  addTo(d, pose);
}

}  // namespace

double CornerBlendTime(const PreDealData& cur, const PreDealData* next) {
  const auto isPath = [](std::uint32_t type) { return type == kMotionMovLXYZ || type == kMotionArc; };
  // Non-zero only with true motion on, a following entry, both moves lines or arcs, and a blending
  // path of positive length.
  if (gUsingTrueMotion == 0 || next == nullptr || !isPath(cur.motionType) || !isPath(next->motionType)) return 0.0;
  return blendSeg.getPathLen() > 0.0 ? cur.blendTime : 0.0;
}

void MOVLTrans(double tn, PreDealData* cur, PreDealData* next, WCSPosition* pose) {
  if (takeBlendingPose(tn, *cur, pose)) return;
  const double s = nextProgress(tn, next);
  const double d = s * next->lineLength;
  const double dr = s * next->lineDeltaR;
  // For group 0 the pose is set absolutely from the line's start, as curvedShare does behind a
  // joint move; otherwise the line's travel is added.
  if (IsMotiontypeBelongto(static_cast<int>(cur->motionType), 0) == 1) {
    pose->x = next->lineStart.x + d * next->lineDir[0];
    pose->y = next->lineStart.y + d * next->lineDir[1];
    pose->z = next->lineStart.z + d * next->lineDir[2];
    pose->r = next->lineStart.r + dr;
    return;
  }
  pose->x += d * next->lineDir[0];
  pose->y += d * next->lineDir[1];
  pose->z += d * next->lineDir[2];
  pose->r += dr;
}

void MOVCTrans(double tn, PreDealData* cur, PreDealData* next, WCSPosition* pose) {
  if (takeBlendingPose(tn, *cur, pose)) return;
  curvedShare(nextProgress(tn, next), *cur, *next, &TP_CalcArcPtForScara, &TP_TransCalcArcPtForScara, pose);
}

void CircleTrans(double tn, PreDealData* cur, PreDealData* next, WCSPosition* pose) {
  curvedShare(nextProgress(tn, next), *cur, *next, &TP_CalcCirclePtForScara, &TP_TransCalcCirclePtForScara, pose);
}

void MOVJTrans(double tn, PreDealData* next, double* joints) {
  const double s = nextProgress(tn, next);
  // Only the following move's joint travel so far, s times its vector u, not an absolute position.
  for (int i = 0; i < 4; ++i) joints[i] = s * next->jointMove.u[i];
}
