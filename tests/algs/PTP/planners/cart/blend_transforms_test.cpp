// The following move's share while the running one blends into it: absolute
// behind a joint move, added behind any other, the blending object's pose
// under true motion, and joint offsets of a following joint move.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "algs/src/PTP/path/blending.h"
#include "algs/src/PTP/path/path.h"
#include "algs/src/PTP/planners/cart/path_transforms.h"
#include "algs/src/common/kinematics/kinematics_constants.h"
#include "tests/algs/PTP/planners/shared/planned_entries.h"

namespace ZELOR_TEST_UNIT {

// One control cycle is 0.004 s, so sample k of a loop runs at tn = k * kT. kTol is tight because
// each expectation rebuilds the same formula the transforms apply.
constexpr double kT = 0.004;
constexpr double kTol = 1e-9;

// kFrom and kTo are the following line's end points, and kArc0..kArc2 are the start, middle and
// end of the following curve. kGiven is the pose handed in. A transform that adds its share keeps
// it, and one that sets an absolute pose discards it, which is how the two cases are told apart.
const WCSPosition kFrom{250.0, -40.0, -20.0, 10.0};
const WCSPosition kTo{310.0, 35.0, -45.0, -25.0};
const WCSPosition kArc0{300.0, 0.0, -50.0, 0.0};
const WCSPosition kArc1{200.0, 10.0, -40.0, 20.0};
const WCSPosition kArc2{260.0, 45.0, -45.0, 40.0};
const WCSPosition kGiven{180.0, 120.0, -30.0, 33.0};

// The running entry is all zeros except motionType, so only the running move's type can steer the
// transform.
PreDealData running(std::uint32_t type) {
  PreDealData e{};
  e.motionType = type;
  return e;
}

// Fraction of the following move done at tn.
double fractionAt(PreDealData next, double tn) { return JointCalcNext(&next.trajPlan, tn) / next.trajPlan.dist; }

// The four coordinates are compared separately, and each failure is tagged with `what` so the loop
// case that failed can be found.
void expectPose(const WCSPosition& got, const WCSPosition& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, kTol) << what;
  EXPECT_NEAR(got.y, want.y, kTol) << what;
  EXPECT_NEAR(got.z, want.z, kTol) << what;
  EXPECT_NEAR(got.r, want.r, kTol) << what;
}

// This is a component-wise sum, with r included.
WCSPosition plus(const WCSPosition& a, const WCSPosition& d) { return {a.x + d.x, a.y + d.y, a.z + d.z, a.r + d.r}; }

class BlendTransforms : public PlannerKernel {
 protected:
  // Resets the global blending object, so a blend set up by one test cannot reach the next.
  void TearDown() override {
    blendSeg.reset();
    PlannerKernel::TearDown();
  }
};

// absolute is true when the following move's pose is expected to be its own start plus its share.
// It is false when the share is expected to be added to the pose handed in.
struct ShareCase {
  std::uint32_t runningType;
  bool absolute;
};

// Types 1, 4, 6 and 8 expect an absolute pose. Types 2, 5, 7, 10, 11 and 0 expect the share added
// to kGiven. At f = 0.5 the x share is 30, so the absolute case expects 280 and the added case
// expects 210.
TEST_F(BlendTransforms, FollowingLineIsAbsoluteBehindJointMovesAndAddedBehindOthers) {
  const ShareCase cases[] = {{1, true},  {4, true},  {6, true},   {8, true},   {2, false},
                             {5, false}, {7, false}, {10, false}, {11, false}, {0, false}};
  PreDealData next = planned::line(kFrom, kTo, 2);
  for (const ShareCase& c : cases) {
    PreDealData cur = running(c.runningType);
    // The step of 37 samples k = 1, 38, ..., 371, which is 11 points spread over the profile.
    for (int k = 1; k < 400; k += 37) {
      const double tn = k * kT;
      const double f = fractionAt(next, tn);
      const WCSPosition share{f * (kTo.x - kFrom.x), f * (kTo.y - kFrom.y), f * (kTo.z - kFrom.z),
                              f * (kTo.r - kFrom.r)};
      // Each call gets a fresh kGiven, because the transform writes the pose in place.
      WCSPosition pose = kGiven;
      MOVLTrans(tn, &cur, &next, &pose);
      const std::string what = "behind type " + std::to_string(c.runningType) + " at " + std::to_string(k);
      expectPose(pose, c.absolute ? plus(kFrom, share) : plus(kGiven, share), what);
    }
  }
}

// Only type 1 sets the arc or circle pose absolutely. Every other running type, joint types 4, 6
// and 8 included, gets the curve's displacement added.
TEST_F(BlendTransforms, FollowingArcOrCircleIsAbsoluteOnlyBehindTypeOne) {
  struct Curve {
    const char* name;
    std::uint32_t type;
    void (*trans)(double, PreDealData*, PreDealData*, WCSPosition*);
  };
  // A function pointer per curve lets the arc and the full circle go through the same checks.
  const Curve curves[] = {{"arc", 10, &MOVCTrans}, {"circle", 11, &CircleTrans}};
  const ShareCase cases[] = {{1, true}, {4, false}, {6, false}, {8, false}, {2, false}, {10, false}};
  for (const Curve& cv : curves) {
    PreDealData next = planned::curve(kArc0, kArc1, kArc2, cv.type);
    for (const ShareCase& c : cases) {
      PreDealData cur = running(c.runningType);
      // The step of 41 samples k = 1, 42, ..., 452.
      for (int k = 1; k < 500; k += 41) {
        const double tn = k * kT;
        const std::string what =
            std::string(cv.name) + " behind type " + std::to_string(c.runningType) + " at " + std::to_string(k);
        WCSPosition pose = kGiven;
        cv.trans(tn, &cur, &next, &pose);
        // A second call started from arcOrigin gives a reference. In the absolute case it must
        // equal the pose itself. In the added case it is origin plus displacement.
        WCSPosition fromOrigin = next.arcOrigin;
        cv.trans(tn, &cur, &next, &fromOrigin);
        // In the absolute case the point lies at arcRadius from arcCentre and ignores kGiven. Its
        // r moves linearly from kArc0.r to kArc2.r with the profile fraction.
        if (c.absolute) {
          const double rel[3] = {pose.x - next.arcCentre.x, pose.y - next.arcCentre.y, pose.z - next.arcCentre.z};
          EXPECT_NEAR(std::sqrt(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]), next.arcRadius, kTol) << what;
          expectPose(pose, fromOrigin, what + ": the given pose plays no part");
          EXPECT_NEAR(pose.r, kArc0.r + fractionAt(next, tn) * (kArc2.r - kArc0.r), kTol) << what;
        } else {
          // The displacement does not depend on where it is added, and added
          // to the origin it lands on the absolute point.
          PreDealData typeOne = running(1);
          // A type-1 run from an all-zero pose gives the absolute arc point, which the
          // origin-based result must reproduce.
          WCSPosition absolute{};
          cv.trans(tn, &typeOne, &next, &absolute);
          expectPose(fromOrigin, absolute, what + ": added to the origin it is the arc point");
          // d is the displacement alone: origin-based result minus origin. The given pose must
          // move by exactly d.
          const WCSPosition d{fromOrigin.x - next.arcOrigin.x, fromOrigin.y - next.arcOrigin.y,
                              fromOrigin.z - next.arcOrigin.z, fromOrigin.r - next.arcOrigin.r};
          expectPose(pose, plus(kGiven, d), what);
        }
      }
    }
  }
}

// Two lines (0,0,0,0)→(100,0,0,30)→(100,40,0,60) are planned and blended. With gUsingTrueMotion
// set, line and arc transforms behind types 2, 4 and 10 return the blending object's pose instead
// of their own geometry.
TEST_F(BlendTransforms, UnderTrueMotionTheBlendingObjectGivesThePoseWithRInDegrees) {
  MotionCmd first{};
  MotionCmd second{};
  const double a[4] = {0, 0, 0, 0}, b[4] = {100, 0, 0, 30}, c[4] = {100, 40, 0, 60};
  for (int i = 0; i < 4; ++i) {
    first.start[i] = a[i];
    first.end[i] = b[i];
    second.start[i] = b[i];
    second.end[i] = c[i];
  }
  for (MotionCmd* cmd : {&first, &second}) {
    cmd->kind = kPathLine;
    const double lin[4] = {200, 2000, 2000, 20000}, rot[4] = {180, 1800, 1800, 18000};
    std::memcpy(cmd->linear, lin, sizeof lin);
    std::memcpy(cmd->rotation, rot, sizeof rot);
  }
  PathInfo p1{}, p2{};
  getPath(first, p1);
  getPath(second, p2);
  // The blend must have a duration, otherwise tn below would be zero and nothing would be
  // exercised.
  blendSeg.getBlendingSeg(p1, p2, 30.0, 0.0);
  ASSERT_GT(blendSeg.getAllTime(), 0.0);
  gUsingTrueMotion = 1;

  PreDealData nextLine = planned::line(kFrom, kTo, 2);
  PreDealData nextArc = planned::curve(kArc0, kArc1, kArc2, 10);
  // Halfway through the blend, where both segments contribute.
  const double tn = 0.5 * blendSeg.getAllTime();
  // The object advances its parameter on each call: every call below starts
  // from the same state.
  const Blending planned = blendSeg;
  // Reading is done on a copy, so `planned` keeps the untouched state to restore before every
  // call.
  Blending probe = planned;
  double out[6] = {};
  probe.getCartPos(tn, out);
  // A nonzero r makes the radians-to-degrees conversion observable. With r at zero any scale would
  // pass.
  ASSERT_NE(out[3], 0.0) << "a blend that turns r";
  // r from getCartPos is converted from radians to degrees to form the pose the transforms must
  // return.
  const WCSPosition blended{out[0], out[1], out[2], out[3] * 180.0 / 3.1415927410125732};

  for (std::uint32_t type : {2u, 4u, 10u}) {
    PreDealData cur = running(type);
    WCSPosition pose = kGiven;
    // Restores the blending object before each call, since a call advances it.
    blendSeg = planned;
    MOVLTrans(tn, &cur, &nextLine, &pose);
    expectPose(pose, blended, "line behind type " + std::to_string(type));
    pose = kGiven;
    blendSeg = planned;
    MOVCTrans(tn, &cur, &nextArc, &pose);
    expectPose(pose, blended, "arc behind type " + std::to_string(type));
  }
  // Behind a full circle or a type-1 joint move, and for a following circle, the entries' own geometry.
  for (std::uint32_t type : {1u, 11u}) {
    PreDealData cur = running(type);
    WCSPosition pose = kGiven;
    // blendSeg is not restored here: these expectations come from the entry's own line geometry,
    // absolute behind type 1 and added behind type 11.
    MOVLTrans(tn, &cur, &nextLine, &pose);
    const double f = fractionAt(nextLine, tn);
    const WCSPosition share{f * (kTo.x - kFrom.x), f * (kTo.y - kFrom.y), f * (kTo.z - kFrom.z), f * (kTo.r - kFrom.r)};
    expectPose(pose, type == 1 ? plus(kFrom, share) : plus(kGiven, share), "line behind type " + std::to_string(type));
  }
  PreDealData nextCircle = planned::curve(kArc0, kArc1, kArc2, 11);
  PreDealData cur = running(2);
  WCSPosition pose = kGiven;
  // A following circle behind type 2 under true motion must land more than 1 mm in x+y away from
  // the blended pose.
  CircleTrans(tn, &cur, &nextCircle, &pose);
  EXPECT_GT(std::fabs(pose.x - blended.x) + std::fabs(pose.y - blended.y), 1.0) << "a circle takes no blending pose";
}

TEST_F(BlendTransforms, FollowingJointMoveGivesItsProgressAlongItsDirection) {
  // u has unit length (0.36 + 0.2304 + 0.4096 = 1), so s * u moves s degrees along it in joint
  // space.
  const double u[4] = {0.6, -0.48, 0.64, 0.0};
  PreDealData next = planned::joint(u, 90.0);
  for (bool shaping : {false, true}) {
    // Clears the run state, so the unshaped pass leaves nothing behind for the shaped one.
    resetRunState();
    gInputShaping = shaping ? 1 : 0;
    if (shaping) {
      // Slots 1 and 2 get identical parameters. The expected s below is shaped through slot 2.
      vInitShape(1, {0.1, 8.0, 0.004});
      vInitShape(2, {0.1, 8.0, 0.004});
    }
    for (int k = 1; k < 600; ++k) {
      const double tn = k * kT;
      double s = JointCalcNext(&next.trajPlan, tn);
      if (shaping) vCalcInputShaping(2, s, &s);
      // Joints start at -1, so a component the transform fails to write cannot pass by chance.
      double joints[4] = {-1, -1, -1, -1};
      MOVJTrans(tn, &next, joints);
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(joints[i], s * u[i], 1e-12)
            << (shaping ? "shaped" : "unshaped") << " cycle " << k << " joint " << i;
      }
    }
  }
}

}  // namespace ZELOR_TEST_UNIT
