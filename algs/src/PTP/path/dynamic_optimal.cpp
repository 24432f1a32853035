/*
 * Computes the rigid-body bound on path acceleration or deceleration at one point of a path.
 * InitDynParam fills the shared torque bounds torMax and torMin from the dynamics settings.
 * DynamicOptimal turns the path point into joint positions q, joint first derivatives A and second
 * derivatives B in u, and passes them with the model record to calcDynCoef for per-joint
 * coefficients. calcPathMaxAcc then intersects each joint's torque window into a single bound on
 * u''.
 */
#include "algs/src/PTP/path/dynamic_optimal.h"

#include <cmath>

#include "algs/src/Dynamics/arm_lengths.h"
#include "algs/src/Dynamics/scara_chain.h"
#include "algs/src/Dynamics/scara_jacobian.h"
#include "algs/src/Dynamics/scara_torque.h"
#include "algs/src/PTP/path/path.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kinematics/kinematics_constants.h"
#include "utils/json/parameter_globals.h"

DynPara dynParam = {};
double torMax[4] = {};
double torMin[4] = {};

void InitDynParam() {
  for (double& v : dynParam.para) v = 0.0;

  const st_basicdynamicparams6& p = m_st_basicdynamicparams6;
  torMax[0] = p.torqueLimit[0];
  torMax[1] = p.torqueLimit[1];
  const double lead = screwLead();
  if (lead > 0.0 && std::isfinite(lead)) {
    // Motor torque T becomes axis force through F = 2πT / lead, with the lead converted from mm to
    // m; for example, T = 1 N·m and a 20 mm lead give 2π / 0.02 ≈ 314 N. The product 2πT is formed
    // in single precision.
    const float twoPiT = 2.0f * p.torqueLimit[2] * static_cast<float>(kKinPi);
    torMax[2] = twoPiT / (lead / 1000.0);
  } else {
    // Without a lead the motor torque says nothing about the axis force.
    torMax[2] = kNoDynamicBound;
    KernelLog("InitDynParam: screw lead %lf not usable, joint 3 force unbounded\r\n", lead);
  }
  torMax[3] = p.torqueLimit[3];
  // Bounds are symmetric, so an unbounded joint 3 gets -kNoDynamicBound as its lower limit.
  for (int j = 0; j < 4; ++j) torMin[j] = -torMax[j];
}

double calcPathMaxAcc(double ud, double* a, double* b, double* c, double* d, double* tauMax, double* tauMin,
                      bool isAcc) {
  double bound = isAcc ? kNoDynamicBound : -kNoDynamicBound;
  for (int j = 0; j < 4; ++j) {
    // Each joint torque is a·u'' + b·u'² + c·u' + d, and r is the part that does not depend on
    // u''.
    const double r = c[j] * ud + b[j] * ud * ud + d[j];
    double cand;
    // With a > 0, τ ≤ τmax gives the upper bound u'' ≤ (τmax − r)/a, and τ ≥ τmin gives the lower
    // bound. A negative a flips both inequalities, which is why the other torque limit is used
    // below; for example, a = 2, r = 1, τmax = 5 gives an upper bound of 2.
    if (a[j] > 0.0) {
      cand = ((isAcc ? tauMax[j] : tauMin[j]) - r) / a[j];
    } else if (a[j] < 0.0) {
      cand = ((isAcc ? tauMin[j] : tauMax[j]) - r) / a[j];
    } else {
      continue;  // zero or NaN: no bound from this joint
    }
    // A NaN candidate fails both comparisons and leaves the bound.
    if (isAcc ? cand < bound : cand > bound) bound = cand;
  }
  return bound;
}

void DynamicOptimal(double u, double ud, bool isAcc, PathInfo path, DynPara P, double* tauMax, double* tauMin,
                    double& limit) {
  double q[6] = {};
  double A[6] = {};
  double B[6] = {};
  switch (path.kind) {
    case kPathJoint: {
      // A joint path is linear in u, so dq/du is the joint change and B stays zero.
      getPos(path, u, q);
      for (int j = 0; j < 4; ++j) A[j] = path.para[path_slot::kJointChange + j];
      break;
    }
    case kPathLine:
    case kPathArc: {
      double pos[6] = {};
      getPos(path, u, pos);
      // Any return other than 1 is treated as no inverse solution.
      if (ikineScara(pos, q, 0) != 1) {
        limit = kNoDynamicBound;
        KernelLog("DynamicOptimal: point (%lf, %lf) out of reach, no dynamic bound\r\n", pos[0], pos[1]);
        return;
      }
      double t[6] = {};
      double c[6] = {};
      getTangent(u, t, path);
      getCurvature(u, c, path);
      // The path carries the rotation rate in element 3; calcAB_SCARA reads it from 5.
      t[5] = t[3];
      calcAB_SCARA(q, t, c, A, B);
      break;
    }
    default:
      limit = kNoDynamicBound;
      KernelLog("DynamicOptimal: path kind %d has no model, no dynamic bound\r\n", static_cast<int>(path.kind));
      return;
  }

  double a[4];
  double b[4];
  double c[4];
  double d[4];
  calcDynCoef(q, A, B, a, b, c, d, P);
  // The deceleration bound is normally negative; only its magnitude is returned, and
  // kNoDynamicBound comes back when no joint limits u''.
  limit = std::fabs(calcPathMaxAcc(ud, a, b, c, d, tauMax, tauMin, isAcc));
}
