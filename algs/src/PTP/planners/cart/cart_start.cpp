/*
 * Checks and derives where a line or an arc starts. It checks the start joints against the soft
 * limits and the j2 margin, and checks that the elbow side matches the arm flag. It then computes
 * the tool pose by forward kinematics, optionally expressed against the external tool point, and
 * reads the actual joints from the system parameters.
 */
#include "algs/src/PTP/planners/cart/cart_start.h"

#include <cmath>
#include <cstring>

#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"

bool StartJointsValid(const JointTheta& joints) {
  const double q[4] = {joints.j1, joints.j2, joints.j3, joints.j4};
  for (int i = 0; i < 4; ++i) {
    // Upper bounds sit at index i and lower bounds at i + 4; the negated test also rejects NaN
    // joints.
    if (!(q[i] <= gSoftLimitPara[i] && q[i] >= gSoftLimitPara[i + 4])) return false;
  }
  // A j2 of exactly the margin passes.
  return std::fabs(joints.j2) >= gSoftLimitPara[8];
}

// j2 == 0 counts as the arm-1 side.
bool ElbowAgrees(bool arm, double j2) { return arm ? j2 >= 0.0 : j2 < 0.0; }

WCSPosition OriginOf(const JointTheta& joints, const CartCommand& c, const char* baseFormat, const char* ecpFormat) {
  tagGPose at{};
  at.joint = joints;
  WCSPosition origin;
  ForwardCalBase(&at, &origin, &c.tool);
  if (c.ecpOn) {
    if (baseFormat != nullptr) KernelLog(baseFormat, origin.x, origin.y, origin.z, origin.r);
    CalECPToTool(&c.ecp, &origin);
    if (ecpFormat != nullptr) KernelLog(ecpFormat, origin.x, origin.y, origin.z, origin.r);
  }
  return origin;
}

JointTheta ActualJoints() {
  JointTheta joints;
  // Copies the bytes of the joint member directly from gSysParams.
  std::memcpy(&joints, reinterpret_cast<const char*>(&gSysParams) + offsetof(tagSysParams, joint), sizeof joints);
  return joints;
}
