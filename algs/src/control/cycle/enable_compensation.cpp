/*
 * Applies a one-off torque offset to joints 1 and 2 on the cycle their drive becomes enabled, and
 * clears it again after a fixed count of cycles. gEnableComp holds a first-cycle flag and a
 * counter for each joint. Both are reset whenever the drive is off, so every new enable starts the
 * sequence over.
 */
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/control/cycle/cycle_steps.h"
#include "utils/json/parameter_globals.h"

namespace {

constexpr std::uint32_t kCompensationCycles = 62;  // 0.25 s

double FirstOffset(int j) {
  if (j == 1) {
    KernelLog("gRobotAxisMove.nextPos[1]:%1.8lf \r\n", gRobotAxisMove.nextPos[1]);
    return ((gRobotAxisMove.nextPos[1] / 30.0 + 0.2) * 0.32 / 4.6) * 1000.0;
  }
  if (j == 2) {
    const double load = static_cast<double>(loadParam(&st_loadParams::loadValue));
    KernelLog("m_st_loadParams.loadValue:%1.8lf \r\n", load);
    const double p = gRobotAxisMove.nextPos[2];
    // s is the opposite sign of the position: a negative position gives +1, a positive one gives
    // -1, and exactly zero gives 0, which means no offset.
    const double s = p < 0.0 ? 1.0 : (p == 0.0 ? 0.0 : -1.0);
    return (s * (load * 2.2 + 1.5) * 0.32 / 4.6) * 1000.0;
  }
  return 0.0;
}

}  // namespace

void EnableCompensation(AxesGroupRef& g) {
  for (int j = 0; j < 4; ++j) {
    AxesGroupJoint& joint = g.m_Joints[j];
    tagEnableCompensation& c = gEnableComp[j];
    if (!DriveEnabled(joint)) {
      c.firstCycle = 1;
      c.count = 0;
      continue;
    }
    if (c.firstCycle != 0) {
      c.firstCycle = 0;
      c.count = 0;
      joint.m_NewSetValues.m_TorqueOffset = FirstOffset(j);
    } else if (c.count < kCompensationCycles) {
      // On the enable cycle the offset is set and the count is 0. The count then reaches 62 after
      // 62 more cycles, and on that cycle the offset is zeroed. From then on the joint is skipped
      // without logging until its drive drops.
      if (++c.count == kCompensationCycles) joint.m_NewSetValues.m_TorqueOffset = 0.0;
    } else {
      continue;
    }
    KernelLog("axesGroup->m_Joints[%d].m_NewSetValues.m_TorqueOffset:%1.8lf \r\n", j,
              joint.m_NewSetValues.m_TorqueOffset);
  }
}
